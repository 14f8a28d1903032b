// The language list, the stored choice and the desktop locale.
#include "settings/languages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "settings_test_support.h"

namespace orvik::settings {
namespace {

using testing::TempFolder;
using testing::WriteBytes;
using testing::kShippedData;

// Reads the shipped Language.config and expects exactly three entries in the order lan_en.xml,
// lan_cn.xml, lan_tw.xml. Each entry must be usable, must carry display text, and must name a file
// that exists under ORVIK_SKIN_DIR, so a listed language can always be opened.
TEST(LanguagesTest, TheShippedListNamesALanguageFileForEachEntry) {
  const auto list = ReadLanguageList(kShippedData / "Language.config");
  ASSERT_EQ(list.size(), 3u);
  const char* files[] = {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].file, files[i]);
    EXPECT_TRUE(list[i].Usable());
    EXPECT_FALSE(list[i].text.empty());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ORVIK_SKIN_DIR) / list[i].file));
  }
  // Id 1028 belongs to the third entry, so the lookup gives index 2; an id that no entry holds
  // gives -1 rather than a default index.
  EXPECT_EQ(LanguageIndexForId(list, 1028), 2);
  EXPECT_EQ(LanguageIndexForId(list, 520), -1);
}

// Every language file holds a text for every id any of them holds, and
// only one (a text missing in one language would show its id there).
TEST(LanguagesTest, EveryLanguageFileHoldsEveryText) {
  const auto list = ReadLanguageList(kShippedData / "Language.config");
  ASSERT_FALSE(list.empty());
  // Each text is one line: <Text id="..." value="..."/>.
  const std::string idMark = "<Text id=\"";
  // The id runs from the end of idMark to the start of this mark, and the value runs from its end
  // to the next "\"/>".
  const std::string valueMark = "\" value=\"";
  // Keyed by file name; std::map keeps keys sorted, so idsOf.begin() is the alphabetically first
  // file, which serves below as the reference set.
  std::map<std::string, std::set<std::string>> idsOf;
  for (const LanguageEntry& entry : list) {
    const std::string xml = testing::ReadBytes(std::filesystem::path(ORVIK_SKIN_DIR) / entry.file);
    std::set<std::string>& ids = idsOf[entry.file];
    // Searching again from at + 1 steps past the mark just handled, so each "<Text id=\"" is
    // visited exactly once.
    for (size_t at = xml.find(idMark); at != std::string::npos; at = xml.find(idMark, at + 1)) {
      const size_t idStart = at + idMark.size();
      const size_t idEnd = xml.find(valueMark, idStart);
      // When valueMark is missing, idEnd is npos; valueEnd then stays npos so the ASSERT stops the
      // test instead of searching onward from npos.
      const size_t valueEnd = idEnd == std::string::npos ? idEnd : xml.find("\"/>", idEnd);
      ASSERT_NE(valueEnd, std::string::npos) << entry.file << " at " << at;
      const std::string id = xml.substr(idStart, idEnd - idStart);
      // insert's second is false when the id is already in this file's set, which catches an id
      // listed twice in one file.
      EXPECT_TRUE(ids.insert(id).second) << entry.file << ": " << id << " twice";
      // Equal positions would mean value="" with nothing between the quotes.
      EXPECT_GT(valueEnd, idEnd + valueMark.size()) << entry.file << ": " << id << " is empty";
    }
    // A floor on the count: a file whose lines no longer match the marks would give an empty set,
    // and empty sets would pass the comparison below.
    EXPECT_GT(ids.size(), 400u) << entry.file;
  }
  for (const auto& [file, ids] : idsOf) {
    std::vector<std::string> missing;
    // The first difference gives ids the reference file has and this one lacks, the second the
    // reverse; both sets iterate sorted, as std::set_difference needs. The reference file compares
    // with itself and adds nothing.
    std::set_difference(idsOf.begin()->second.begin(), idsOf.begin()->second.end(), ids.begin(),
                        ids.end(), std::back_inserter(missing));
    std::set_difference(ids.begin(), ids.end(), idsOf.begin()->second.begin(),
                        idsOf.begin()->second.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << file << " differs from " << idsOf.begin()->first << " in "
                                 << ::testing::PrintToString(missing);
  }
}

// Every array element keeps a place in the list, even one that is no object, so indexes match
// positions in the file. Element 1 is a string, element 2 has its id as text and a file path with
// "..", and element 3 repeats element 0's id 7.
TEST(LanguagesTest, AnEntryOfTheWrongShapeKeepsItsPlace) {
  TempFolder folder;
  WriteBytes(folder / "Language.config",
             R"({"Language": [ {"Language_name": "A", "Language_file": "a.xml", "Language_ID": 7},
                               "not an entry",
                               {"Language_file": "../b.xml", "Language_ID": "8"},
                               {"Language_file": "c.xml", "Language_ID": 7} ]})");
  const auto list = ReadLanguageList(folder / "Language.config");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0].Usable());
  EXPECT_FALSE(list[1].Usable());
  EXPECT_FALSE(list[2].Usable());  // a path outside the skin folder
  EXPECT_EQ(list[2].id, -1);       // a number as text is no number
  // Both index 0 and index 3 carry id 7, and the lookup returns the later one.
  EXPECT_EQ(LanguageIndexForId(list, 7), 3);  // the last one that matches
  // A "Language" value that is not an array, and a file that does not exist, both give an empty
  // list rather than a failure.
  WriteBytes(folder / "Language.config", R"({"Language": 5})");
  EXPECT_TRUE(ReadLanguageList(folder / "Language.config").empty());
  EXPECT_TRUE(ReadLanguageList(folder / "missing.config").empty());
}

TEST(LanguagesTest, TheDesktopLocaleNamesAnEntry) {
  const std::pair<const char*, int64_t> cases[] = {
      {"zh_CN", 2052},      {"zh_CN.UTF-8", 2052}, {"zh", 2052},     {"zh_SG", 2052},
      {"zh_TW", 1028},      {"zh_HK.UTF-8", 1028}, {"zh-Hant", 1028}, {"zh_Hant_TW", 1028},
      {"en_US.UTF-8", 1033}, {"de_DE", 1033},      {"C", 1033},       {"", 1033},
      {"zhx_YY", 1033},
  };
  // Locales with plain zh, zh_CN or zh_SG give 2052, and zh_TW, zh_HK or a Hant script give 1028,
  // with or without an encoding suffix. Anything else gives 1033, including "C", the empty string
  // and "zhx_YY", whose language part only starts with "zh".
  for (const auto& [locale, id] : cases) EXPECT_EQ(LocaleLanguageId(locale), id) << locale;
}

// Each row is a switch from one index to another and whether fonts are set again. Both directions
// of one pair are checked (2 to 7 and 7 to 2), along with -1 and an index of 15.
TEST(LanguagesTest, FontsAreSetAgainOnlyAroundTheirOwnEntries) {
  const struct {
    int from, to;
    bool reset;
  } cases[] = {{-1, 1, true}, {5, 7, false}, {2, 7, true}, {7, 2, true},
               {1, 0, true},  {0, 1, true},  {1, 3, false}, {15, 4, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageSwitchResetsFonts(c.from, c.to), c.reset) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace orvik::settings
