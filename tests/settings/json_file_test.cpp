// Reading, writing and naming the settings files.
#include "settings/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <future>
#include <set>

#include "platform/data_folder.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

using testing::FileNames;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(RenderJsonFileTest, StyledLayoutWithCrLfAndOneMoreLineEnd) {
  Json::Value v;
  v["b"]["x"] = 1;
  v["a"] = Json::Value(Json::arrayValue);
  // jsoncpp's styled writer: members sorted, " : ", three spaces per level;
  // the file then gets CR LF line ends and one more line end.
  EXPECT_EQ(RenderJsonFile(v),
            "{\r\n"
            "   \"a\" : [],\r\n"
            "   \"b\" : {\r\n"
            "      \"x\" : 1\r\n"
            "   }\r\n"
            "}\r\n"
            "\r\n");
}

// Names beyond ASCII are written as UTF-8 bytes; what must stay escaped
// stays escaped, and the file reads back to the same strings.
TEST(RenderJsonFileTest, TextBeyondAsciiIsWrittenAsUtf8) {
  struct Case {
    const char* name;
    std::string key;
    std::string text;
    std::string line;  // the member's line as written
  } cases[] = {
      {"cjk", "n", "\xE4\xB8\xAD\xE6\x96\x87", "\"n\" : \"\xE4\xB8\xAD\xE6\x96\x87\""},
      {"latin1", "n", "Caf\xC3\xA9", "\"n\" : \"Caf\xC3\xA9\""},
      {"four_bytes", "n", "\xF0\x9F\x98\x80!", "\"n\" : \"\xF0\x9F\x98\x80!\""},
      {"c1_control", "n", "\xC2\x85", "\"n\" : \"\xC2\x85\""},
      {"control_stays_escaped", "n", "a\x01z", "\"n\" : \"a\\u0001z\""},
      {"nul_stays_escaped", "n", std::string("a\0b", 3), "\"n\" : \"a\\u0000b\""},
      {"backslash_then_u", "n", "\\u1234", "\"n\" : \"\\\\u1234\""},
      {"backslash_then_escape", "n", "\\\xC3\xA9", "\"n\" : \"\\\\\xC3\xA9\""},
      {"quote_and_text", "n", "\"\xC3\xA9\"\n", "\"n\" : \"\\\"\xC3\xA9\\\"\\n\""},
      {"key", "\xE5\x90\x8D\xC3\xA9", "x", "\"\xE5\x90\x8D\xC3\xA9\" : \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root;
    root[c.key] = c.text;
    const std::string bytes = RenderJsonFile(root);
    EXPECT_EQ(bytes, "{\r\n   " + c.line + "\r\n}\r\n\r\n");
    Json::Value back;
    ASSERT_TRUE(ParseJsonText(bytes, back));
    EXPECT_EQ(back, root);
  }
}

// Escapes the styled writer never makes for valid text, and text cut short.
TEST(RenderJsonFileTest, OnlyWholeEscapesOfUtf8CharactersAreTurnedIntoBytes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"("\u00e9\u00C9")", "\"\xC3\xA9\xC3\x89\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\ud83d")", R"("\ud83d")"},                // lone high surrogate
      {R"("\ud83dx\ude00")", R"("\ud83dx\ude00")"},  // not a pair
      {R"("\ud83d\ud83d\ude00")", "\"\\ud83d\xF0\x9F\x98\x80\""},
      {R"("\ude00\ud83d")", R"("\ude00\ud83d")"},              // low before high
      {R"("\u007f\u001f\"\\\/")", R"("\u007f\u001f\"\\\/")"},  // ASCII stays escaped
      {R"("\\\\u00e9\\\u00e9")", "\"\\\\\\\\u00e9\\\\\xC3\xA9\""},
      {R"("\u00g9")", R"("\u00g9")"},
      {R"(\u00e)", R"(\u00e)"},
      {R"(x\)", R"(x\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Utf8ForNonAsciiEscapes(c.in), c.out);
  }
}

TEST(ReadJsonDocumentTest, StatesOfFiles) {
  TempFolder dir;
  WriteBytes(dir / "ok.json", "/* comments are allowed */ {\"a\": 1 // here too\n}");
  WriteBytes(dir / "bom.json", "\xEF\xBB\xBF{\"a\": 1}");
  WriteBytes(dir / "empty.json", "");
  WriteBytes(dir / "broken.json", "{\"a\": ");
  WriteBytes(dir / "latin1.json", "{\"a\": \"Caf\xE9\"}");
  std::filesystem::create_directory(dir / "folder.json");
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  auto sized = [&](const char* name, size_t bytes, const std::string& json) {
    std::string text(bytes - json.size(), ' ');
    WriteBytes(dir / name, text + json);
  };
  // Each kind of file has its own limit, from what the program writes.
  sized("big.json", kMaxProfileFileSize + 1, "{}");
  sized("fits.Json", kMaxProfileFileSize, "{\"a\": 1}");
  sized("big.mac", kMaxMacroFileSize + 1, "{}");
  sized("ProfileList.ini", kMaxListFileSize + 1, "{}");
  sized("big.config", kMaxListFileSize + 1, "{}");
  sized("big.light", kMaxEffectFileSize + 1, "{}");
  sized("main.ini", kMaxOtherFileSize + 1, "{}");
  WriteBytes(dir / "locked.json", "{\"a\": 1}");
  platform::SetReadFaultHookForTesting([&](const std::filesystem::path& path) {
    return path.filename() == "locked.json" ? EACCES : 0;
  });

  struct Case {
    const char* file;
    JsonFileState state;
  } cases[] = {
      {"ok.json", JsonFileState::Ok},           {"bom.json", JsonFileState::Ok},
      {"absent.json", JsonFileState::Absent},   {"empty.json", JsonFileState::Empty},
      {"broken.json", JsonFileState::Invalid},  {"latin1.json", JsonFileState::Invalid},
      {"folder.json", JsonFileState::NotAFile}, {"pipe.json", JsonFileState::NotAFile},
      {"big.json", JsonFileState::TooLarge},    {"fits.Json", JsonFileState::Ok},
      {"big.mac", JsonFileState::TooLarge},     {"ProfileList.ini", JsonFileState::TooLarge},
      {"big.config", JsonFileState::TooLarge},  {"big.light", JsonFileState::TooLarge},
      {"main.ini", JsonFileState::TooLarge},    {"locked.json", JsonFileState::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A pipe must not make the reader wait for a writer.
    auto reading = std::async(std::launch::async, [&] { return ReadJsonDocument(dir / c.file); });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    JsonDocument doc = reading.get();
    EXPECT_EQ(ToString(doc.state), std::string(ToString(c.state)));
    EXPECT_EQ(IsDamaged(doc.state), c.state == JsonFileState::Invalid ||
                                        c.state == JsonFileState::TooLarge ||
                                        c.state == JsonFileState::NotAFile);
    if (c.state == JsonFileState::Ok) {
      EXPECT_EQ(doc.root["a"].asInt(), 1);
    } else {
      EXPECT_TRUE(doc.root.isNull());
    }
    if (c.state == JsonFileState::Unreadable) {
      EXPECT_EQ(doc.error, EACCES);
    }
  }
  platform::SetReadFaultHookForTesting({});
}

TEST(WriteJsonFileTest, WritesWholeFileAndLeavesNoTemporaryFile) {
  TempFolder dir;
  Json::Value v;
  v["profilename"] = "p";
  WriteBytes(dir / "x.Json", "old content that is longer than the new one ......................");
  ASSERT_TRUE(WriteJsonFile(dir / "x.Json", v));
  EXPECT_EQ(ReadBytes(dir / "x.Json"), RenderJsonFile(v));
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"x.Json"});
}

// A link planted where a settings file belongs never makes the program
// write to the file it points to: the link itself is replaced.
TEST(WriteJsonFileTest, ALinkIsReplacedNeverTheFileItPointsTo) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "elsewhere");
  WriteBytes(dir / "elsewhere/p.Json", "{}");
  std::filesystem::create_symlink(dir / "elsewhere/p.Json", dir / "p.Json");
  ASSERT_TRUE(WriteJsonFile(dir / "p.Json", Json::Value(5)));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "p.Json"));
  EXPECT_EQ(ReadBytes(dir / "p.Json"), "5\r\n\r\n");
  EXPECT_EQ(ReadBytes(dir / "elsewhere/p.Json"), "{}");
}

TEST(WriteJsonFileTest, FailsWhenTheFolderIsMissing) {
  TempFolder dir;
  EXPECT_FALSE(WriteJsonFile(dir / "no-such-folder/x.Json", Json::Value(1)));
  EXPECT_FALSE(WriteJsonFile("", Json::Value(1)));
}

TEST(WriteJsonFileTest, RefusesADocumentTooLargeToReadBack) {
  TempFolder dir;
  WriteBytes(dir / "x.Json", "{}");
  Json::Value v;
  v["name"] = std::string(kMaxJsonFileSize, 'x');
  EXPECT_FALSE(WriteJsonFile(dir / "x.Json", v));
  EXPECT_EQ(ReadBytes(dir / "x.Json"), "{}");
}

TEST(KeepAsBackupTest, KeepsEveryDamagedVersion) {
  TempFolder dir;
  const auto file = dir / "p.Json";
  std::filesystem::path first, second;
  WriteBytes(file, "first");
  ASSERT_TRUE(KeepAsBackup(file, &first));
  WriteBytes(file, "second");  // replaces the name, not the backup's content
  ASSERT_TRUE(KeepAsBackup(file, &second));
  EXPECT_EQ(first.filename(), "p.Json.bak");
  EXPECT_EQ(second.filename(), "p.Json.bak-2");
  EXPECT_EQ(ReadBytes(first), "first");
  EXPECT_EQ(ReadBytes(second), "second");
  EXPECT_FALSE(KeepAsBackup(dir / "absent.Json"));
}

TEST(ProfileIdTest, FormatsLocalTimeWithMilliseconds) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(FormatProfileId(t, 123), "2024_03_07_14_05_09_123");
  EXPECT_EQ(FormatProfileId(t, 7), "2024_03_07_14_05_09_007");
}

// "%d_%02d_%02d_%02d_%02d_%02d_%03d" with a four-digit year.
bool IsProfileId(const std::string& id) {
  static const char kPattern[] = "dddd_dd_dd_dd_dd_dd_ddd";
  if (id.size() != sizeof kPattern - 1) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool digit = id[i] >= '0' && id[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : id[i] != '_') return false;
  }
  return true;
}

TEST(ProfileIdTest, CallsInTheSameMillisecondGetDifferentIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string id = MakeProfileId();
    ASSERT_TRUE(IsProfileId(id)) << id;
    ASSERT_TRUE(seen.insert(id).second) << "duplicate " << id;
  }
}

TEST(ProfileIdTest, SkipsNamesTakenInTheFolder) {
  TempFolder dir;
  // Files for every millisecond of the next three seconds, as another process
  // creating profiles would leave them.
  const auto now = std::chrono::system_clock::now();
  for (int ms = 0; ms < 3000; ++ms) {
    auto t = now + std::chrono::milliseconds(ms);
    auto epochMs = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    WriteBytes(dir / (FormatProfileId(local, static_cast<int>(epochMs % 1000)) + ".Json"), "{}");
  }
  const std::string id = MakeProfileId(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / (id + ".Json"))) << id;
  // Another extension is another name space (macro files).
  EXPECT_FALSE(std::filesystem::exists(dir / (MakeProfileId(dir.path(), ".mac") + ".mac")));
}

}  // namespace
}  // namespace orvik::settings
