// The desktop's own keyboard and mouse settings, opened as a program of its
// own: the settings tool of the desktop the user runs (XDG_CURRENT_DESKTOP)
// when it is installed, otherwise the first other desktop's tool found on
// the PATH.
#pragma once

#include <string>
#include <vector>

namespace orvik::platform {

enum class DesktopSettingsPage { Keyboard, Mouse };

enum class DesktopSettingsResult {
  Started,       // the tool runs, detached from this program
  NoneFound,     // no known settings tool is installed
  CannotStart,   // one is installed but could not be started
};

// A tool's command line: the program's name on the PATH and its arguments.
struct SettingsCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// The commands to try for a page, the given desktops' own first (the
// colon-separated names of XDG_CURRENT_DESKTOP, any case), each once.
std::vector<SettingsCommand> DesktopSettingsCandidates(DesktopSettingsPage page,
                                                       const std::string& currentDesktops);

// Starts the first candidate found on the PATH; returns at once (the tool
// is not waited for, and leaves no child behind when it ends).
DesktopSettingsResult OpenDesktopSettings(DesktopSettingsPage page);

}  // namespace orvik::platform
