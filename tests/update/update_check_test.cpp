// The update check without a network: the question for each row, how the
// service's answers are read, the summary, the date file, and the firmware
// gate's table.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hid/device_ids.h"
#include "platform/data_folder.h"
#include "update/firmware_gate.h"

namespace orvik::update {
namespace {

namespace fs = std::filesystem;

// Makes a unique scratch folder under the system temporary folder and deletes it with all its
// contents when the test ends. If mkdtemp fails, the path stays empty, so Path() returns an empty
// path and the destructor removes nothing.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvik-update-XXXXXX").string();
    // mkdtemp writes the created name over the XXXXXX in the buffer itself, so pattern holds a
    // real folder name only when the call succeeds.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload is used so that a failed removal cannot throw out of a destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Copies the table's first row, which the table test shows is a firmware row, and changes only its
// local version. The key and the hexadecimal version rule of a real row still apply.
UpdateTableRow FirmwareRow(int version) {
  UpdateTableRow row = DefaultUpdateTable()[0];
  row.localVersion = version;
  return row;
}

// Does the same for the program's row, so version numbers are read as decimal.
UpdateTableRow AppRow(int version) {
  UpdateTableRow row = DefaultUpdateTable()[kApplicationRow];
  row.localVersion = version;
  return row;
}

TEST(UpdateTableTest, HoldsNineFirmwareRowsAndTheProgram) {
  const std::vector<UpdateTableRow> rows = DefaultUpdateTable();
  ASSERT_EQ(rows.size(), kUpdateTableRows);
  // The condition i + 1 < size visits every row except the last. Each visited row must give the
  // same firmware key, name and hexadecimal flag.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    UpdateTableRow row = rows[i];
    // A version is set before the key is built, because a row with version 0 gives "NULL", as the
    // last check in this test shows.
    row.localVersion = 0x0104;
    EXPECT_EQ(MakeAppKey(row), "QX_1_QM40R12B-1_KB_1");
    EXPECT_EQ(rows[i].name, "TZ4100 Keyboard");
    EXPECT_EQ(rows[i].versionIsHex, 1);
  }
  // The program's row gives its own key, which differs from the firmware key in its second field
  // and its model part.
  EXPECT_EQ(MakeAppKey(AppRow(1012)), "QX_0_ALL_TZ410_1");
  EXPECT_EQ(rows[kApplicationRow].versionText, "V" + InstalledAppVersionText());
  // The installed version read directly must equal the installed version text read through
  // AppVersionFromText, and it must be positive.
  EXPECT_EQ(ReadInstalledAppVersion(), AppVersionFromText(InstalledAppVersionText()));
  EXPECT_GT(ReadInstalledAppVersion(), 0);
  // A row without a version would be asked about as "NULL"; the window
  // never hands such a row over.
  EXPECT_EQ(MakeAppKey(FirmwareRow(0)), "NULL");
}

TEST(UpdateTableTest, ReadsTheProgramsVersionWithoutItsDots) {
  const std::pair<const char*, int> cases[] = {
      {"1.0.1.2", 1012},
      {"1013", 1013},
      {"0.1.0", 10},
      {"", 0},
      {"1..2", 0},
      {".1", 0},
      {"1.", 0},
      {"1.a", 0},
      {"-1.0", 0},
      {"99999999999", 0},
      {"2147483647", 2147483647},
      {"1.0.1.2 ", 0},
  };
  for (const auto& [text, value] : cases) {
    // Labels any failure with the input text, so a broken case can be found in the loop.
    SCOPED_TRACE(text);
    EXPECT_EQ(AppVersionFromText(text), value);
  }
}

TEST(UpdateQuestionTest, SendsTheKeyAndTheVersionByTheRowsRule) {
  // Firmware in lower-case hexadecimal without leading zeros, the program
  // in decimal.
  EXPECT_EQ(UpdateRequestBody(MakeAppKey(FirmwareRow(0x0104)), 0x0104, 1),
            "app_key=QX_1_QM40R12B-1_KB_1&version=104");
  EXPECT_EQ(UpdateRequestBody("K", 0x00AB, 1), "app_key=K&version=ab");
  EXPECT_EQ(UpdateRequestBody(MakeAppKey(AppRow(1012)), 1012, 0),
            "app_key=QX_0_ALL_TZ410_1&version=1012");
  // The local text pads a firmware version to four hexadecimal digits, so 0x1 becomes "V0001". The
  // program's row shows its installed version text instead.
  EXPECT_EQ(LocalVersionText(FirmwareRow(0x0104)), "V0104");
  EXPECT_EQ(LocalVersionText(FirmwareRow(0x1)), "V0001");
  EXPECT_EQ(LocalVersionText(AppRow(1012)), "V" + InstalledAppVersionText());
  // Before any question is asked, the program's row is shown as "AP" and a firmware row starts as
  // up to date.
  EXPECT_EQ(InitialItem(AppRow(1012)).name, "AP");
  EXPECT_EQ(InitialItem(FirmwareRow(0x0104)).status, kStatusUpToDate);
}

TEST(UpdateReplyTest, ReadsTheVersionByTheRowsRule) {
  struct Case {
    const char* what;
    bool firmware;
    int local;
    std::string reply;
    long status;
    int expect;
    const char* offered;  // serverVersionText when not failed
  };
  // The same http path member is spliced into most replies so that a reply offering something
  // newer has somewhere to download from.
  const std::string path = R"("path":"http://h/f.bin")";
  // Firmware rows compare hexadecimal versions: "105" is 0x105 (261), which is above 0x104 (260),
  // and "FF" (255) is below it. The program's row compares decimal numbers, so "105" is below
  // 1012. A version_name, when present, becomes the offered text; otherwise the text is "V" plus
  // the version. A missing, empty or null name means nothing newer. Bodies that are not objects,
  // members of the wrong type, bad or nine-digit versions, a newer offer without an http path, a
  // bad size or digest, and any status other than 200 are failed checks.
  const Case cases[] = {
      {"hex 105 above 0x0104", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"105"})",
       200, kStatusNewer, "V105"},
      {"hex 104 equal", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"104"})", 200,
       kStatusUpToDate, "V104"},
      {"hex with leading zero", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"0104"})",
       200, kStatusUpToDate, "V0104"},
      {"hex FF below", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"FF"})", 200,
       kStatusUpToDate, "VFF"},
      {"upper-case hex above", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"1A0"})",
       200, kStatusNewer, "V1A0"},
      {"decimal 1013 above", false, 1012,
       R"({"name":"AP",)" + path + R"(,"version":"1013","version_name":"V1.0.1.3"})", 200,
       kStatusNewer, "V1.0.1.3"},
      {"decimal 1012 equal", false, 1012, R"({"name":"AP",)" + path + R"(,"version":"1012"})", 200,
       kStatusUpToDate, "V1012"},
      {"decimal 105 is not hex", false, 1012, R"({"name":"AP",)" + path + R"(,"version":"105"})",
       200, kStatusUpToDate, "V105"},
      {"nothing newer: no name", true, 0x0104, R"({"version":"999"})", 200, kStatusUpToDate, ""},
      {"nothing newer: empty name", true, 0x0104, R"({"name":""})", 200, kStatusUpToDate, ""},
      {"null members", true, 0x0104, R"({"name":null,"path":null})", 200, kStatusUpToDate, ""},
      {"not JSON", true, 0x0104, "<html>busy</html>", 200, kStatusCheckFailed, ""},
      {"truncated", true, 0x0104, R"({"name":"KB","version":"1)", 200, kStatusCheckFailed, ""},
      {"an array", true, 0x0104, R"([{"name":"KB"}])", 200, kStatusCheckFailed, ""},
      {"a number", true, 0x0104, "105", 200, kStatusCheckFailed, ""},
      {"version a fraction", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":105.5})", 200,
       kStatusCheckFailed, ""},
      {"version an object", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":{}})", 200,
       kStatusCheckFailed, ""},
      {"name a number", true, 0x0104, R"({"name":5,"version":"105"})", 200, kStatusCheckFailed, ""},
      {"path an array", true, 0x0104, R"({"name":"KB","path":[],"version":"105"})", 200,
       kStatusCheckFailed, ""},
      {"device_id a word", true, 0x0104,
       R"({"name":"KB",)" + path + R"(,"version":"105","device_id":"seven"})", 200,
       kStatusCheckFailed, ""},
      {"device_id too large", true, 0x0104,
       R"({"name":"KB",)" + path + R"(,"version":"105","device_id":99999999999})", 200,
       kStatusCheckFailed, ""},
      {"version with a letter", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"1g"})",
       200, kStatusCheckFailed, ""},
      {"version signed", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"-5"})", 200,
       kStatusCheckFailed, ""},
      {"version with a blank", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":" 105"})",
       200, kStatusCheckFailed, ""},
      {"version empty", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":""})", 200,
       kStatusCheckFailed, ""},
      {"version too long", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"123456789"})",
       200, kStatusCheckFailed, ""},
      {"decimal with hex digits", false, 1012, R"({"name":"AP",)" + path + R"(,"version":"10a3"})",
       200, kStatusCheckFailed, ""},
      {"newer without a path", true, 0x0104, R"({"name":"KB","version":"105"})", 200,
       kStatusCheckFailed, ""},
      {"newer with a path of another scheme", true, 0x0104,
       R"({"name":"KB","path":"file:///etc/passwd","version":"105"})", 200, kStatusCheckFailed, ""},
      {"negative size", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"105","size":-1})",
       200, kStatusCheckFailed, ""},
      {"digest not hex", true, 0x0104,
       R"({"name":"KB",)" + path + R"(,"version":"105","sha256":"xyz"})", 200, kStatusCheckFailed,
       ""},
      {"404 with a usable body", true, 0x0104, R"({"name":"KB",)" + path + R"(,"version":"105"})",
       404, kStatusCheckFailed, ""},
      {"500", true, 0x0104, "{}", 500, kStatusCheckFailed, ""},
      {"no status", true, 0x0104, "{}", 0, kStatusCheckFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case picks its rule through the row it builds, so the same reply text can be judged in
    // hexadecimal or in decimal.
    const UpdateTableRow row = c.firmware ? FirmwareRow(c.local) : AppRow(c.local);
    const UpdateItem item = ReadUpdateReply(c.reply, c.status, row);
    EXPECT_EQ(item.status, c.expect);
    // The local version text is filled in whatever the outcome, including failed checks.
    EXPECT_EQ(item.localVersionText, LocalVersionText(row));
    // The offered text is compared only for answered checks, because a failed check is not
    // expected to carry one.
    if (c.expect != kStatusCheckFailed) {
      EXPECT_EQ(item.serverVersionText, c.offered);
    }
    // Only a newer offer must carry the download address taken from the reply's path.
    if (c.expect == kStatusNewer) {
      EXPECT_EQ(item.downloadUrl, "http://h/f.bin");
    }
  }
}

// The service writes numbers in more than one way; each is read for what it
// says.
TEST(UpdateReplyTest, ReadsNumbersInTheFormsTheServiceWrites) {
  struct Case {
    const char* what;
    bool firmware;
    int local;
    const char* members;  // after "name" and "path"
    int expect;
    const char* offered;
    int deviceId;
  };
  // A JSON number is read through its digits under the row's rule: 105 for firmware is 0x105,
  // which is newer than 0x104. An "0x" or "0X" prefix is accepted for hexadecimal, and "0X0FF" is
  // 255, below 260. The offered text keeps the form the service sent. A device_id written as a
  // digit string or as a number both give 7.
  const Case cases[] = {
      {"firmware version a number", true, 0x0104, R"("version":105)", kStatusNewer, "V105", 0},
      {"firmware version a number, equal", true, 0x0104, R"("version":104)", kStatusUpToDate,
       "V104", 0},
      {"firmware version with 0x", true, 0x0104, R"("version":"0x105")", kStatusNewer, "V0x105", 0},
      {"firmware version with 0X, older", true, 0x0104, R"("version":"0X0FF")", kStatusUpToDate,
       "V0X0FF", 0},
      {"program version a number", false, 1012, R"("version":1013)", kStatusNewer, "V1013", 0},
      {"device_id a string of digits", true, 0x0104, R"("version":"105","device_id":"7")",
       kStatusNewer, "V105", 7},
      {"device_id a number", true, 0x0104, R"("version":"105","device_id":7)", kStatusNewer, "V105",
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdateTableRow row = c.firmware ? FirmwareRow(c.local) : AppRow(c.local);
    // Every reply starts with the same name and path, so only the members listed in the case
    // differ.
    const UpdateItem item = ReadUpdateReply(
        std::string(R"({"name":"KB","path":"http://h/f.bin",)") + c.members + "}", 200, row);
    EXPECT_EQ(item.status, c.expect);
    EXPECT_EQ(item.serverVersionText, c.offered);
    EXPECT_EQ(item.deviceId, c.deviceId);
  }
  // "0x" belongs to hexadecimal only.
  EXPECT_EQ(
      ReadUpdateReply(R"({"name":"AP","path":"http://h/f","version":"0x3f5"})", 200, AppRow(1012))
          .status,
      kStatusCheckFailed);
}

TEST(UpdateReplyTest, KeepsTheFilesSizeAndDigest) {
  // Sixty-four hexadecimal characters is the length of a SHA-256 digest written in hex.
  const std::string digest(64, 'a');
  const UpdateItem item = ReadUpdateReply(
      R"({"name":"KB","path":"https://h/f.bin","version":"105","device_id":7,"size":1234,"sha256":")" +
          digest + R"("})",
      200, FirmwareRow(0x0104));
  EXPECT_EQ(item.status, kStatusNewer);
  EXPECT_EQ(item.deviceId, 7);
  // The size and the digest are passed on as given, so the download can later be checked against
  // them.
  EXPECT_EQ(item.size, 1234);
  EXPECT_EQ(item.sha256, digest);
}

TEST(UpdateSummaryTest, NeverCallsAFailedCheckUpToDate) {
  // No answers at all counts as unreachable. Any newer or forced row gives found, even beside
  // failures. Otherwise a single failure makes the whole check unreachable. Only a list that is
  // entirely up to date gives up to date.
  const std::pair<std::vector<int>, int> cases[] = {
      {{}, kSummaryUnreachable},
      {{kStatusUpToDate}, kSummaryUpToDate},
      {{kStatusUpToDate, kStatusUpToDate}, kSummaryUpToDate},
      {{kStatusUpToDate, kStatusNewer}, kSummaryFound},
      {{kStatusNewerForced}, kSummaryFound},
      {{kStatusCheckFailed, kStatusUpToDate}, kSummaryUnreachable},
      {{kStatusCheckFailed, kStatusCheckFailed}, kSummaryUnreachable},
      {{kStatusCheckFailed, kStatusNewer}, kSummaryFound},
  };
  for (const auto& [statuses, summary] : cases) EXPECT_EQ(SummaryAfterCheck(statuses), summary);
}

TEST(UpdateStatusTest, OnlyWaitingDownloadingAndUpdatingRowsKeepTheWindowOpen) {
  // The loop runs past the defined statuses on both sides, so unknown values must not hold the
  // window open either.
  for (int status = -1; status <= 10; ++status) {
    SCOPED_TRACE(status);
    // A downloaded program version is left for the user: it does not keep
    // the window open for ever.
    const bool busy =
        status == kStatusWaiting || status == kStatusDownloading || status == kStatusUpdating;
    EXPECT_EQ(StatusKeepsWindowOpen(status), busy);
  }
  EXPECT_STREQ(StatusTextId(kStatusNewer), "NeedUpdateText");
  EXPECT_STREQ(StatusTextId(kStatusCheckFailed), "CheckFailText");
  // An unknown status gives an empty text id rather than a null pointer, so EXPECT_STREQ can
  // compare it.
  EXPECT_STREQ(StatusTextId(42), "");
  EXPECT_TRUE(StatusOptionEnabled(kStatusFailed));
  EXPECT_FALSE(StatusOptionEnabled(kStatusWaiting));
}

TEST(DownloadFileTest, NamesTheFileAfterTheRowAndTheAddressExtension) {
  const fs::path folder = "/data/UpdateData";
  // The file name is the row name plus the last extension of the URL path. The query is ignored,
  // so "?token=a.b" adds nothing. ".tar.gz" keeps only ".gz". A dot in the host, as in
  // "h.example", gives no extension, and neither does an encoded slash. A slash in the name
  // becomes '_', and a name that is ".." or empty becomes "download".
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"AP", "https://h/files/orvik_1.0.1.3_amd64.deb", "AP.deb"},
      {"TZ4100 Keyboard", "http://h/fw/us.bin?token=a.b", "TZ4100 Keyboard.bin"},
      {"AP", "http://h/download", "AP"},
      {"AP", "http://h/", "AP"},
      {"AP", "http://h.example", "AP"},
      {"AP", "http://h/a.tar.gz", "AP.gz"},
      {"AP", "http://h/a.b%2F..", "AP"},
      {"../evil", "http://h/a.bin", ".._evil.bin"},
      {"..", "http://h/a.bin", "download.bin"},
      {"", "http://h/a.bin", "download.bin"},
  };
  for (const auto& [name, url, file] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(LocalFileFor(folder, name, url), folder / file);
  }
}

TEST(LastCheckDateTest, IsWrittenOnTheFirstOpeningAndKeptAfterwards) {
  TempFolder dir;
  // std::tm counts months from 0 and years from 1900, so tm_mon 2 prints as 3. Month and day carry
  // no leading zeros.
  std::tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 2;
  day.tm_mday = 7;
  EXPECT_EQ(FormatCheckDate(day), "2024-3-7");

  // First opening: today's date goes into the file before anything else.
  EXPECT_EQ(ReadLastCheckDate(dir.Path()), TodayText());
  // The raw file is read to check its layout: an "updatelasttime" key holding a "value" member
  // with a blank on each side of the colon.
  std::ifstream written(dir.Path() / kUpdateTimeFile);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_NE(text.str().find("\"updatelasttime\""), std::string::npos);
  EXPECT_NE(text.str().find("\"value\" : \"" + TodayText() + "\""), std::string::npos);

  // ASSERT stops the test if the write fails, because the read that follows would otherwise check
  // a stale file.
  ASSERT_TRUE(WriteLastCheckDate(dir.Path(), "2024-3-7"));
  EXPECT_EQ(ReadLastCheckDate(dir.Path()), "2024-3-7");

  // Without a data folder nothing lands in the working folder.
  EXPECT_EQ(ReadLastCheckDate({}), TodayText());
  EXPECT_FALSE(WriteLastCheckDate({}, "2024-3-7"));
  // kUpdateTimeFile is a relative name, so this checks that no file appeared in the working
  // folder.
  EXPECT_FALSE(fs::exists(kUpdateTimeFile));

  // A file of the wrong shape is replaced by today's date.
  for (const char* damaged :
       {"{\"updatelasttime\":5}", "{\"updatelasttime\":{\"value\":7}}", "[1,2]", "garbage{"}) {
    SCOPED_TRACE(damaged);
    // The temporary ofstream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(dir.Path() / kUpdateTimeFile, std::ios::trunc) << damaged;
    // The first read replaces the damaged file with today's date. The second read must find that
    // replacement and agree with it.
    EXPECT_EQ(ReadLastCheckDate(dir.Path()), TodayText());
    EXPECT_EQ(ReadLastCheckDate(dir.Path()), TodayText());
  }
}

// Reads the whole file in binary, so a comparison sees the exact bytes on disk.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What cannot be read or written is told, and nothing is made worse: a
// damaged file is kept beside, one that cannot be read is left alone.
TEST(LastCheckDateTest, WhatCannotBeReadOrWrittenIsToldAndNothingIsLost) {
  TempFolder dir;
  const fs::path file = dir.Path() / kUpdateTimeFile;
  // The problem is an optional output that stays empty when the file was read and written without
  // trouble.
  std::optional<settings::FileProblem> problem;

  ASSERT_TRUE(WriteLastCheckDate(dir.Path(), "2024-3-7"));
  EXPECT_EQ(ReadLastCheckDate(dir.Path(), &problem), "2024-3-7");
  EXPECT_FALSE(problem);

  std::ofstream(file, std::ios::trunc) << "garbage{";
  // Unreadable content is not reported as a problem. The date falls back to today, and the old
  // bytes are kept in a ".bak" file beside it.
  EXPECT_EQ(ReadLastCheckDate(dir.Path(), &problem), TodayText());
  EXPECT_FALSE(problem);
  EXPECT_EQ(ReadText(dir.Path() / (std::string(kUpdateTimeFile) + ".bak")), "garbage{");

  // A write that fails: told with its reason, the old file as it was.
  std::ofstream(file, std::ios::trunc) << "{}";
  // With every write stage failing with ENOSPC, the read below treats "{}" as the wrong shape,
  // tries to store today's date, and reports that it cannot save.
  platform::SetWriteFaultHookForTesting([](platform::WriteStage, size_t) { return ENOSPC; });
  EXPECT_EQ(ReadLastCheckDate(dir.Path(), &problem), TodayText());
  int error = 0;
  EXPECT_FALSE(WriteLastCheckDate(dir.Path(), "2024-3-8", &error));
  // The hook is cleared before any ASSERT, so an early return cannot leave failing writes in place
  // for later tests.
  platform::SetWriteFaultHookForTesting({});
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, settings::FileProblem::Kind::CannotSave);
  EXPECT_EQ(problem->path, file);
  EXPECT_EQ(problem->error, ENOSPC);
  EXPECT_EQ(error, ENOSPC);
  // The failed writes leave the existing content untouched.
  EXPECT_EQ(ReadText(file), "{}");

  // A file that cannot be read now is never written over.
  platform::SetReadFaultHookForTesting([](const fs::path&) { return EACCES; });
  EXPECT_EQ(ReadLastCheckDate(dir.Path(), &problem), TodayText());
  platform::SetReadFaultHookForTesting({});
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, settings::FileProblem::Kind::CannotRead);
  EXPECT_EQ(problem->error, EACCES);
  EXPECT_EQ(ReadText(file), "{}");

  // Without a data folder, the write fails and gives ENOENT as its reason.
  EXPECT_FALSE(WriteLastCheckDate({}, "2024-3-7", &error));
  EXPECT_EQ(error, ENOENT);
}

TEST(BaseUrlTest, TakesHttpAndHttpsAddressesWithAHost) {
  // A usable base needs the http or https scheme and a non-empty host. An empty host, even with a
  // port, is refused, as is a blank inside the address or a missing scheme.
  const std::pair<const char*, bool> cases[] = {
      {"https://update.example/api/", true},
      {"http://127.0.0.1:8080/api/", true},
      {"ftp://h/api/", false},
      {"https:///api/", false},
      {"", false},
      {"http://h/a b/", false},
      {"update.example/api/", false},
      {"http://:80/", false},
  };
  for (const auto& [url, usable] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(IsUsableBaseUrl(url), usable);
  }
}

TEST(FirmwareGateTest, AsksBelowEachModelsMinimum) {
  struct Case {
    uint16_t product;
    int version;
    bool tooOld;
  };
  // The first working version for B1 is 259, so 258 is too old, and so are 0 and -1. For B2 it is
  // 257. For B7, 256 is too old and 0xFFFF passes. Model A and an unknown product such as 0x1234
  // have no requirement, so they are never too old.
  const Case cases[] = {
      {hid::KEYBOARD_PID_B1, 258, true}, {hid::KEYBOARD_PID_B1, 259, false},
      {hid::KEYBOARD_PID_B1, 0, true},   {hid::KEYBOARD_PID_B1, -1, true},
      {hid::KEYBOARD_PID_B2, 256, true}, {hid::KEYBOARD_PID_B2, 257, false},
      {hid::KEYBOARD_PID_B7, 256, true}, {hid::KEYBOARD_PID_B7, 0xFFFF, false},
      {hid::KEYBOARD_PID_A, 0, false},   {0x1234, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + " " + std::to_string(c.version));
    EXPECT_EQ(FirmwareTooOld(c.product, c.version), c.tooOld);
  }
  // A model with a requirement also names the updater program to run; a model without one gets
  // nullptr.
  ASSERT_NE(FirmwareRequirementFor(hid::KEYBOARD_PID_B1), nullptr);
  EXPECT_STREQ(FirmwareRequirementFor(hid::KEYBOARD_PID_B1)->updater, "US.exe");
  EXPECT_EQ(FirmwareRequirementFor(hid::KEYBOARD_PID_A), nullptr);
}

}  // namespace
}  // namespace orvik::update
