// The program's small INI files: what reads as INI text, what a value can
// hold, and the file on disk kept whole through damage and failed writes.
#include "settings/ini_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <tuple>

#include "settings_test_support.h"

namespace orvik::settings {
namespace {

using testing::FailWrite;
using testing::HookGuard;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(IniFileTest, ParsesWhatAWriterOfThisFormatWrites) {
  struct Case {
    const char* text;
    bool ok;
    const char* flags;  // SKINIMAGE/FLAGS when ok, "" when absent
  };
  const Case cases[] = {
      {"", true, ""},
      {"[SKINIMAGE]\r\nFLAGS=1\r\nIMAGE=common/background.png\r\n", true, "1"},
      {"; a comment\n# another\n\n[skinimage]\n  flags = 0  \n", true, "0"},
      {"[SKINIMAGE]\nFLAGS=1\nFLAGS=0\n", true, "0"},  // the last one counts
      {"[SKINIMAGE]\nFLAGS=\n", true, ""},
      {"FLAGS=1\n", false, ""},                 // a key before any section
      {"[SKINIMAGE]\nFLAGS\n", false, ""},      // neither key nor section
      {"[SKINIMAGE\nFLAGS=1\n", false, ""},
      {"[]\nFLAGS=1\n", false, ""},
      {"[SKINIMAGE]\n=1\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto file = IniFile::Parse(c.text);
    ASSERT_EQ(file.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(file->Get("SkinImage", "Flags").value_or(""), c.flags);
  }
  EXPECT_FALSE(IniFile::Parse(std::string_view("[A]\nB=1\0\n", 9)));  // a NUL byte
}

TEST(IniFileTest, OnlyValuesThatReadBackAreSet) {
  IniFile file;
  EXPECT_TRUE(file.Set("SKINIMAGE", "IMAGE", "/home/me/My Pictures/x=y.png"));
  EXPECT_TRUE(file.Set("skinimage", "flags", "1"));
  for (const auto& [section, key, value] :
       {std::tuple{"", "K", "v"}, {"S]", "K", "v"}, {"S", "", "v"}, {"S", "K=", "v"},
        {"S", ";K", "v"}, {"S", "[K", "v"}, {"S", " K", "v"}, {"S", "K", "two\nlines"}}) {
    EXPECT_FALSE(file.Set(section, key, value)) << section << "/" << key;
  }
  EXPECT_EQ(file.Format(), "[SKINIMAGE]\nIMAGE=/home/me/My Pictures/x=y.png\nflags=1\n");
  const auto again = IniFile::Parse(file.Format());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Get("SKINIMAGE", "IMAGE"), "/home/me/My Pictures/x=y.png");
  EXPECT_EQ(again->Format(), file.Format());
}

TEST(IniStoreTest, ValuesAreWrittenAtOnceAndReadBack) {
  TempFolder folder;
  IniStore store(folder / "settings.ini");
  EXPECT_EQ(store.Load(), IniStore::State::Absent);
  EXPECT_FALSE(store.GetNumber("TZ4100 Keyboard", "LANGUAGE"));
  ASSERT_TRUE(store.SetNumber("TZ4100 Keyboard", "LANGUAGE", 1028));
  IniStore again(folder / "settings.ini");
  EXPECT_EQ(again.Load(), IniStore::State::Loaded);
  EXPECT_EQ(again.GetNumber("TZ4100 Keyboard", "LANGUAGE"), 1028u);
  for (const char* text : {"", "-1", "12x", "4294967296", "0x10"}) {
    ASSERT_TRUE(again.Set("TZ4100 Keyboard", "LANGUAGE", text));
    EXPECT_FALSE(again.GetNumber("TZ4100 Keyboard", "LANGUAGE")) << text;
  }
}

TEST(IniStoreTest, ADamagedFileIsKeptAsBakAndReadAsEmpty) {
  TempFolder folder;
  const std::string backups[] = {"settings.ini.bak", "settings.ini.bak-2"};
  int n = 0;
  for (const std::string& damage : {std::string("LANGUAGE=1033\n"), std::string(IniStore::kMaxFileSize + 1, 'x')}) {
    SCOPED_TRACE(damage.size());
    const std::string backup = backups[n++];
    WriteBytes(folder / "settings.ini", damage);
    IniStore store(folder / "settings.ini");
    EXPECT_EQ(store.Load(), IniStore::State::Damaged);
    EXPECT_FALSE(store.Get("A", "B"));
    EXPECT_TRUE(ReadBytes(folder / backup) == damage);
    ASSERT_TRUE(store.SetNumber("A", "B", 7));
    EXPECT_EQ(ReadBytes(folder / "settings.ini"), "[A]\nB=7\n");
  }
}

// Each damaged file gets a backup of its own: an earlier one is kept.
TEST(IniStoreTest, AnEarlierBackupIsNeverWrittenOver) {
  TempFolder folder;
  WriteBytes(folder / "settings.ini.bak", "earlier backup");
  for (const char* damage : {"first damage", "second damage"}) {
    WriteBytes(folder / "settings.ini", damage);
    IniStore store(folder / "settings.ini");
    EXPECT_EQ(store.Load(), IniStore::State::Damaged);
  }
  EXPECT_EQ(ReadBytes(folder / "settings.ini.bak"), "earlier backup");
  EXPECT_EQ(ReadBytes(folder / "settings.ini.bak-2"), "first damage");
  EXPECT_EQ(ReadBytes(folder / "settings.ini.bak-3"), "second damage");
}

TEST(IniStoreTest, NothingIsLostWhenAWriteFailsOrTheFileCannotBeRead) {
  TempFolder folder;
  IniStore store(folder / "main.ini");
  ASSERT_TRUE(store.Set("SKINIMAGE", "FLAGS", "1"));
  {
    HookGuard guard;
    FailWrite(1, ENOSPC);
    EXPECT_FALSE(store.Set("SKINIMAGE", "FLAGS", "0"));
    EXPECT_EQ(store.LastError(), ENOSPC);
  }
  EXPECT_EQ(store.Get("SKINIMAGE", "FLAGS"), "1");
  EXPECT_EQ(ReadBytes(folder / "main.ini"), "[SKINIMAGE]\nFLAGS=1\n");

  // Values set together land together or not at all: one that cannot be
  // kept, or a failed write, leaves every one as it was.
  ASSERT_TRUE(store.SetAll("SKINIMAGE", {{"FLAGS", "2"}, {"COLOR", "#FF102030"}}));
  EXPECT_EQ(ReadBytes(folder / "main.ini"), "[SKINIMAGE]\nFLAGS=2\nCOLOR=#FF102030\n");
  EXPECT_FALSE(store.SetAll("SKINIMAGE", {{"FLAGS", "1"}, {"IMAGE", "two\nlines"}}));
  {
    HookGuard guard;
    FailWrite(1, EIO);
    EXPECT_FALSE(store.SetAll("SKINIMAGE", {{"FLAGS", "1"}, {"IMAGE", "a.png"}}));
  }
  EXPECT_EQ(store.Get("SKINIMAGE", "FLAGS"), "2");
  EXPECT_EQ(store.Get("SKINIMAGE", "IMAGE"), std::nullopt);
  EXPECT_EQ(ReadBytes(folder / "main.ini"), "[SKINIMAGE]\nFLAGS=2\nCOLOR=#FF102030\n");

  // Something that is not a file where the file should be is never replaced.
  std::filesystem::create_directory(folder / "other.ini");
  IniStore blocked(folder / "other.ini");
  EXPECT_EQ(blocked.Load(), IniStore::State::Unreadable);
  EXPECT_FALSE(blocked.Set("A", "B", "1"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "other.ini"));
}

}  // namespace
}  // namespace orvik::settings
