// The interface languages: "Language.config" (in the default data folder)
// lists them in the order of the settings window's list; the user's choice
// is kept as the entry's number ("Language_ID") in the settings store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::settings {

struct LanguageEntry {
  std::string name;  // "Language_name": the language's name for the resource manager
  std::string file;  // "Language_file": a language file of the skin folder
  std::string text;  // "Language_text": what the list shows
  int64_t id = -1;   // "Language_ID"; -1 when missing or not a number
  // An entry the program can switch to: a plain file name ending in ".xml".
  bool Usable() const;
};

// The "Language" array of the file, entry by entry in order (an entry of
// the wrong shape keeps its place, unusable); empty when the file is
// missing or holds no such array.
std::vector<LanguageEntry> ReadLanguageList(const std::filesystem::path& file);

// The index of the last entry whose number is id; -1 when none is.
int LanguageIndexForId(const std::vector<LanguageEntry>& list, int64_t id);

// The entry number of a desktop locale ("zh_TW", "zh_CN.UTF-8", "en_GB"...):
// Traditional Chinese (Taiwan, Hong Kong, Macau or the Hant script) 1028,
// other Chinese 2052, anything else 1033 (English).
int64_t LocaleLanguageId(std::string_view locale);

// Whether switching from language index `from` (-1 before any) to `to`
// sets the interface fonts again: entries 0, 2 and 15 take the fonts anew,
// so a switch to or from one of them does, as does the first language.
bool LanguageSwitchResetsFonts(int from, int to);

// Where the choice is kept in the settings store.
inline constexpr char kLanguageSection[] = "TZ4100 Keyboard";
inline constexpr char kLanguageKey[] = "LANGUAGE";

}  // namespace orvik::settings
