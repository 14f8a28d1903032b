/*
 * Reads the language list from a JSON file, checks each entry's file name, finds an entry by id,
 * derives a language id from a locale name and decides whether a language switch resets fonts.
 */
#include "settings/languages.h"

#include <algorithm>
#include <cctype>

#include "settings/json_access.h"
#include "settings/json_file.h"

namespace orvik::settings {

bool LanguageEntry::Usable() const {
  // Only a bare name with more than the four characters of ".xml" qualifies: it has no path
  // separator, does not start with '.', and ends in lowercase ".xml". "en.xml" passes; ".xml",
  // "a/b.xml" and "en.XML" do not.
  if (file.size() <= 4 || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
      file.front() == '.') {
    return false;
  }
  return file.compare(file.size() - 4, 4, ".xml") == 0;
}

std::vector<LanguageEntry> ReadLanguageList(const std::filesystem::path& file) {
  const Json::Value root = ReadJsonFile(file);
  const Json::Value& list = json::Member(root, "Language");
  std::vector<LanguageEntry> entries;
  // An unreadable file, or one without a "Language" array, gives an empty list.
  if (!list.isArray()) return entries;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& item = list[i];
    LanguageEntry entry;
    entry.name = json::TextMember(item, "Language_name");
    entry.file = json::TextMember(item, "Language_file");
    entry.text = json::TextMember(item, "Language_text");
    const Json::Value& id = json::Member(item, "Language_ID");
    // A whole number beyond the int64 range gives -1. A non-integral id leaves entry.id as it was
    // initialised.
    if (id.isIntegral()) entry.id = id.isInt64() ? id.asInt64() : -1;
    entries.push_back(std::move(entry));
  }
  return entries;
}

int LanguageIndexForId(const std::vector<LanguageEntry>& list, int64_t id) {
  int found = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    // There is no break, so the last entry with the id wins; -1 when none matches.
    if (list[i].id == id) found = static_cast<int>(i);
  }
  return found;
}

int64_t LocaleLanguageId(std::string_view locale) {
  std::string lower(locale);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "zh-TW" becomes "zh_tw" and gives 1028, "zh_CN.UTF-8" gives 2052, and "en_US" gives 1033.
  std::replace(lower.begin(), lower.end(), '-', '_');
  const bool chinese = lower == "zh" || lower.rfind("zh_", 0) == 0 || lower.rfind("zh.", 0) == 0;
  if (!chinese) return 1033;
  for (const char* traditional : {"_tw", "_hk", "_mo", "_hant"}) {
    if (lower.find(traditional) != std::string::npos) return 1028;
  }
  return 2052;
}

bool LanguageSwitchResetsFonts(int from, int to) {
  const auto latin = [](int index) { return index == 0 || index == 2 || index == 15; };
  // True when either index is 0, 2 or 15, or when from is -1. For example, (3, 4) gives false, (3,
  // 2) gives true and (-1, 4) gives true.
  return latin(to) || from == -1 || latin(from);
}

}  // namespace orvik::settings
