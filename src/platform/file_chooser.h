// The desktop's file chooser, for the files the user opens and saves by
// name (profile and macro exports and imports). A program that runs without
// a user at the screen (the tests) answers instead through a function set
// for the purpose, and the desktop's dialog is then never shown.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace orvik::platform {

struct FileChoice {
  enum class Mode { Open, Save };
  Mode mode = Mode::Open;
  std::string title;        // the dialog's title (UTF-8); empty: the desktop's own
  std::string filterName;   // "Profile Files", shown with the patterns
  std::string extension;    // "json": the files listed match it in any letter
                            // case, and a saved name without it gets it
  std::string suggestedName;  // Save: the name offered (UTF-8)
};

// Asks the user for a file; the path chosen, empty when the user cancelled.
// Open: the file exists. Save: the folder exists; a file of that name is
// replaced only when the user agreed to it in the dialog. Modal to owner.
std::filesystem::path ChooseFile(const FileChoice& choice, QWidget* owner);

// Tests: every later ChooseFile returns what answer returns, without a
// dialog; an empty function brings the dialog back.
using FileChooserAnswer = std::function<std::filesystem::path(const FileChoice&)>;
void SetFileChooserForTesting(FileChooserAnswer answer);

}  // namespace orvik::platform
