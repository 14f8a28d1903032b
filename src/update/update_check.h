// The update check: which versions the program and the connected keyboards
// have, the question put to the update service for each, how its answer is
// read, and what the update page shows for it. Everything here is free of
// the window; the settings window runs the check on a thread of its own
// (update_worker.h) and shows the rows.
//
// The service is asked with a form POST to <base URL>"updates":
//   app_key=<customer>_<versionIsHex>_<project>_<type>_<keyTail>&version=<installed>
// (the installed version in lower-case hexadecimal for firmware, in decimal
// for the program), followed by a zero byte, which the service has always
// received. It answers with a JSON object:
//   "name"          non-empty when it offers a version; absent or empty when
//                   it has nothing for this item
//   "version"       the offered version, a string: hexadecimal for firmware
//                   ("105" or "0x105" is 0x0105), decimal for the program
//                   ("1013"); a whole number stands for its decimal digits
//                   (105 as "105")
//   "version_name"  how the program's version is shown ("V1.0.1.3")
//   "path"          where the offered file is downloaded from
//   "device_id"     a number the service uses for the device (also as a
//                   string of digits: "7")
//   "size"          the file's size in bytes (optional)
//   "sha256"        the file's SHA-256 digest in hexadecimal (optional)
// A reply that is not such an object, has a member of the wrong type, or
// offers a version without a download address is a failed check, as are a
// non-2xx status and a service that cannot be reached.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/json_file.h"
#include "update/http_client.h"

namespace orvik::update {

// One item the service is asked about: a connected keyboard's firmware or
// the program itself.
struct UpdateTableRow {
  int versionIsHex = 0;  // 1: firmware, version in hexadecimal; 0: the program
  int keyTail = 1;       // last element of the item key
  int localVersion = 0;  // installed version; 0: not present
  std::string customer;
  std::string project;  // firmware project, or "ALL" for the program
  std::string type;
  std::string name;         // shown in the list
  std::string versionText;  // the program's installed version as shown
  // The keyboard a firmware row stands for: the device's index and its
  // product id; -1 and 0 for the program's row.
  int deviceIndex = -1;
  uint16_t productId = 0;
};

inline constexpr size_t kUpdateTableRows = 10;
inline constexpr size_t kApplicationRow = 9;
inline constexpr size_t kUpdateReplyCapacity = 102400;
// How long one question to the service may take in all: a service that
// answers a byte now and then is a service that cannot be reached.
inline constexpr long kUpdateQueryDeadlineMs = 30000;

// The ten rows as the program starts: nine firmware rows, then the program.
std::vector<UpdateTableRow> DefaultUpdateTable();

// The program's own version as text ("1.0.1.2") and as the number the service
// compares (the digits without the dots: 1012).
std::string InstalledAppVersionText();
int ReadInstalledAppVersion();
// "1.0.1.2" -> 1012; 0 for text that is not dot-separated decimal numbers or
// whose number does not fit.
int AppVersionFromText(std::string_view text);

// The item key: "NULL" for a row without a version, otherwise
// customer_versionIsHex_project_type_keyTail.
std::string MakeAppKey(const UpdateTableRow& row);
// The form text sent for a row (without the zero byte that follows it).
std::string UpdateRequestBody(const std::string& appKey, int localVersion, int versionIsHex);

// What a row shows. Numbers outside the table are kept and change nothing.
enum UpdateRowStatus : int {
  kStatusOlder = 0,        // "LessUpdateText"
  kStatusNewer = 1,        // "NeedUpdateText": a newer version is offered
  kStatusNewerForced = 2,  // "NeedUpdateText"
  kStatusWaiting = 3,      // "DownloadWaitText": confirmed, waits its turn
  kStatusDownloading = 4,  // "DownloadIngText"
  kStatusDownloaded = 5,   // "DownloadOkText"
  kStatusUpdating = 6,     // "UpdateIngText": the updater runs
  kStatusUpToDate = 7,     // "UpdateOkText"
  kStatusFailed = 8,       // "UpdateFailText": download or update failed
  kStatusCheckFailed = 9,  // "CheckFailText": the service gave no usable answer
  kStatusChecking = 10,    // "CheckingRowText": the row's answer has not come yet
};
// The text id a status shows; empty for numbers outside the table.
const char* StatusTextId(int status);
// Whether a row in this status has its option enabled (it can be chosen).
bool StatusOptionEnabled(int status);
// Whether the row is busy, so the window may not close: it waits for its
// download, downloads or updates.
bool StatusKeepsWindowOpen(int status);

struct UpdateItem {
  int status = kStatusUpToDate;
  int deviceId = 0;
  std::string name;
  std::string localVersionText;
  std::string versionName;
  std::string serverVersionText;
  std::string downloadUrl;
  std::string localFile;
  int64_t size = -1;   // the file's size as the service gave it; -1 unknown
  std::string sha256;  // its digest as the service gave it; empty unknown
};

// The installed version as a row shows it: "V%04x" for firmware, the row's
// version text for the program.
std::string LocalVersionText(const UpdateTableRow& row);
// The item a row starts with while the service is asked: up to date, no
// offered version.
UpdateItem InitialItem(const UpdateTableRow& row);

// The offered version text read by the row's rule: hexadecimal digits for
// firmware (at most 8, after an optional "0x"), decimal digits for the
// program (at most 9); nothing for anything else (signs, blanks, other
// prefixes, an empty text).
std::optional<int64_t> ParseOfferedVersion(std::string_view text, bool hex);

// Reads the service's reply (text and HTTP status) for a row into an item
// that starts as InitialItem(row): status 1 when a newer version is offered,
// 7 when the service has nothing newer, 9 when the reply is not usable.
UpdateItem ReadUpdateReply(std::string_view reply, long httpStatus, const UpdateTableRow& row);

// Asks the service about one row (one request on the calling thread); the
// item's status is 9 when the service could not be reached, did not answer
// in full (http.deadlineMs bounds the question), answered something
// unusable, or, being an https service, offered a file over plain http.
UpdateItem QueryUpdate(HttpClientSettings& http, const std::string& baseUrl,
                       const UpdateTableRow& row);

// Where a row's file is stored: the download folder, the row's name and the
// extension of the address's last path element when it has a plain one.
std::filesystem::path LocalFileFor(const std::filesystem::path& downloadFolder,
                                   const std::string& name, const std::string& downloadUrl);

// The page's summary line.
enum UpdateSummary : int {
  kSummaryChecking = 0,     // "GetUpdateInfoText"
  kSummaryFound = 1,        // "HaveUpdateInfoText"
  kSummaryUnreachable = 2,  // "NoUpdateInfoText"
  kSummaryUpdating = 3,     // "ISUpdateINGText"
  kSummaryUpToDate = 4,     // "UpdateIsLastText" + the date of the last check
};
// The summary once every row was asked: 1 when a row offers a version, 2
// when any row could not be checked (also for no rows at all), else 4.
int SummaryAfterCheck(const std::vector<int>& statuses);

// "updatetime.config": the date of the last check.
inline constexpr char kUpdateTimeFile[] = "updatetime.config";
// The local date as "%d-%d-%d" (2024-3-7).
std::string FormatCheckDate(const std::tm& local);
std::string TodayText();
// The stored date; when the file has none, today's date is written and
// returned. A damaged file (not JSON, wrong types) is kept as ".bak" before
// it is written over; one that cannot be read is never written over. What
// could not be read or written is put in *problem (when given) for the
// user to be told; nothing otherwise.
std::string ReadLastCheckDate(const std::filesystem::path& folder,
                              std::optional<settings::FileProblem>* problem = nullptr);
// False when the date could not be written; *error (when given) then holds
// the errno (ENOENT without a folder).
bool WriteLastCheckDate(const std::filesystem::path& folder, const std::string& date,
                        int* error = nullptr);

// The update service's address: the base URL ends with "/api/" and the
// question goes to base + "updates".
inline constexpr char kDefaultUpdateBaseUrl[] = "https://update.orvik.example/api/";
inline constexpr char kUpdateQueryPath[] = "updates";
// Whether text can serve as a base URL (http or https, with a host).
bool IsUsableBaseUrl(std::string_view text);

}  // namespace orvik::update
