/*
 * Runs the update check. Each table row becomes an app key and a form body, which QueryUpdate
 * POSTs through HttpRequest. ReadUpdateReply turns the JSON reply into an UpdateItem, and the
 * item's status selects the row's text and option state. The installed version comes from
 * ORVIK_VERSION_TEXT, which the build must define, and is read as one decimal number. The date of
 * the last check lives in a small JSON file in the data folder: ReadLastCheckDate returns it, or
 * writes today's date after keeping any unusable file as a backup.
 */
#include "update/update_check.h"

#include <json/json.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "settings/json_file.h"

#ifndef ORVIK_VERSION_TEXT
#error "ORVIK_VERSION_TEXT must be defined by the build"
#endif

namespace orvik::update {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters because std::tolower takes only values representable as unsigned char (or
    // EOF), and a char above 0x7F would be negative.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

struct StatusLook {
  const char* textId;
  bool optionEnabled;
};
// Indexed by status.
constexpr std::array<StatusLook, 11> kStatusLooks = {{
    {"LessUpdateText", false},
    {"NeedUpdateText", true},
    {"NeedUpdateText", true},
    {"DownloadWaitText", false},
    {"DownloadIngText", false},
    {"DownloadOkText", false},
    {"UpdateIngText", false},
    {"UpdateOkText", false},
    {"UpdateFailText", true},
    {"CheckFailText", false},
    {"CheckingRowText", false},
}};

// A member of the reply: absent is fine, present must be a string.
bool ReadString(const Json::Value& reply, const char* key, std::string& out) {
  // An absent or null member leaves out untouched, so the caller's default (empty) stands; only a
  // member of another type fails the reply.
  if (!reply.isMember(key)) return true;
  const Json::Value& v = reply[key];
  if (v.isNull()) return true;
  if (!v.isString()) return false;
  out = v.asString();
  return true;
}

// The offered version as text: a string as it stands, a whole number as its
// decimal digits (the service has sent "version":105 for "105").
bool ReadVersionText(const Json::Value& reply, std::string& out) {
  if (!reply.isMember("version")) return true;
  const Json::Value& v = reply["version"];
  if (v.isNull()) return true;
  if (v.isString()) {
    out = v.asString();
    return true;
  }
  // A whole number is turned back into its decimal text, so the rest of the check only ever sees a
  // string.
  if (v.type() == Json::intValue) {
    out = std::to_string(v.asLargestInt());
    return true;
  }
  if (v.type() == Json::uintValue) {
    out = std::to_string(v.asLargestUInt());
    return true;
  }
  return false;
}

// "device_id": a whole number, or a string holding one ("7").
bool ReadDeviceId(const Json::Value& reply, int& out) {
  if (!reply.isMember("device_id")) return true;
  const Json::Value& id = reply["device_id"];
  if (id.isNull()) return true;
  if (id.isString()) {
    const std::string text = id.asString();
    const char* begin = text.c_str();
    // The leading-space check is needed because strtol would skip leading whitespace. Eleven
    // characters is enough for "-2147483648".
    if (text.empty() || text.size() > 11 || std::isspace(static_cast<unsigned char>(*begin)))
      return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    // The end check rejects trailing text, as in "7a" or "7 ".
    if (errno != 0 || end != begin + text.size() || value < INT32_MIN || value > INT32_MAX)
      return false;
    out = static_cast<int>(value);
    return true;
  }
  // isIntegral turns away 7.5, and isInt turns away a whole number that does not fit an int.
  if (!id.isIntegral() || !id.isInt()) return false;
  out = id.asInt();
  return true;
}

}  // namespace

std::vector<UpdateTableRow> DefaultUpdateTable() {
  const UpdateTableRow firmware{.versionIsHex = 1,
                                .keyTail = 1,
                                .customer = "QX",
                                .project = "QM40R12B-1",
                                .type = "KB",
                                .name = "TZ4100 Keyboard",
                                .versionText = "",
                                .deviceIndex = -1,
                                .productId = 0};
  // Every row but the last is a copy of the same firmware row. The last row is the application
  // itself, keyed under project "ALL" with its version text shown decimal.
  std::vector<UpdateTableRow> rows(kUpdateTableRows - 1, firmware);
  rows.push_back({.versionIsHex = 0,
                  .keyTail = 1,
                  .customer = "QX",
                  .project = "ALL",
                  .type = "TZ410",
                  .name = "AP",
                  .versionText = "V" + InstalledAppVersionText(),
                  .deviceIndex = -1,
                  .productId = 0});
  return rows;
}

std::string InstalledAppVersionText() {
  return ORVIK_VERSION_TEXT;
}

int ReadInstalledAppVersion() {
  return AppVersionFromText(InstalledAppVersionText());
}

int AppVersionFromText(std::string_view text) {
  // The digits read as one decimal number once the dots are gone.
  int64_t value = 0;
  bool digitSeen = false;
  bool lastWasDot = true;
  for (const char c : text) {
    if (c == '.') {
      // lastWasDot starts true, so a leading dot fails as well as a doubled one. For example
      // "1.0.5" gives 105.
      if (lastWasDot) return 0;  // "", ".1", "1..2"
      lastWasDot = true;
      continue;
    }
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // The check runs after each digit, so anything beyond the largest int gives 0 rather than a
    // wrapped number.
    if (value > 0x7FFFFFFF) return 0;
    digitSeen = true;
    lastWasDot = false;
  }
  if (!digitSeen || lastWasDot) return 0;
  return static_cast<int>(value);
}

std::string MakeAppKey(const UpdateTableRow& row) {
  // Example: customer "QX", versionIsHex 1, project "QM40R12B-1", type "KB" and keyTail 1 give
  // "QX_1_QM40R12B-1_KB_1".
  if (row.localVersion == 0) return "NULL";
  return row.customer + "_" + std::to_string(row.versionIsHex) + "_" + row.project + "_" +
         row.type + "_" + std::to_string(row.keyTail);
}

std::string UpdateRequestBody(const std::string& appKey, int localVersion, int versionIsHex) {
  std::array<char, 16> version{};
  // The same number is sent in different forms: 260 goes as "260" for a decimal row and as "104"
  // for a hex row.
  if (versionIsHex == 0) {
    std::snprintf(version.data(), version.size(), "%d", localVersion);
  } else {
    std::snprintf(version.data(), version.size(), "%x", static_cast<unsigned>(localVersion));
  }
  return "app_key=" + appKey + "&version=" + version.data();
}

const char* StatusTextId(int status) {
  if (status < 0 || static_cast<size_t>(status) >= kStatusLooks.size()) return "";
  return kStatusLooks[static_cast<size_t>(status)].textId;
}

bool StatusOptionEnabled(int status) {
  if (status < 0 || static_cast<size_t>(status) >= kStatusLooks.size()) return false;
  return kStatusLooks[static_cast<size_t>(status)].optionEnabled;
}

bool StatusKeepsWindowOpen(int status) {
  return status == kStatusWaiting || status == kStatusDownloading || status == kStatusUpdating;
}

std::string LocalVersionText(const UpdateTableRow& row) {
  if (row.versionIsHex == 0) return row.versionText;
  std::array<char, 16> text{};
  // Hex rows are shown padded to four digits, so 0x104 shows as "V0104". Decimal rows show their
  // stored text instead.
  std::snprintf(text.data(), text.size(), "V%04x", static_cast<unsigned>(row.localVersion));
  return text.data();
}

UpdateItem InitialItem(const UpdateTableRow& row) {
  UpdateItem item;
  item.status = kStatusUpToDate;
  item.name = EqualsIgnoringCase(row.project, "ALL") ? std::string("AP") : row.name;
  item.localVersionText = LocalVersionText(row);
  return item;
}

std::optional<int64_t> ParseOfferedVersion(std::string_view text, bool hex) {
  // Hexadecimal may come with its "0x" in front.
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // The digit limits keep every accepted value well inside int64_t: at most 0xFFFFFFFF, or
  // 999999999.
  const size_t maxDigits = hex ? 8 : 9;
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
  }
  return value;
}

UpdateItem ReadUpdateReply(std::string_view reply, long httpStatus, const UpdateTableRow& row) {
  UpdateItem item = InitialItem(row);
  // Returns a copy of the item with its status set to failed, so every early exit has the same
  // shape.
  const auto failed = [&item] {
    item.status = kStatusCheckFailed;
    item.serverVersionText.clear();
    return item;
  };
  // The body is not read at all unless the HTTP status is 2xx.
  if (httpStatus < 200 || httpStatus > 299) return failed();
  Json::Value root;
  if (!settings::ParseJsonText(reply, root) || !root.isObject()) return failed();
  std::string name;
  std::string version;
  std::string versionName;
  std::string path;
  std::string sha256;
  if (!ReadString(root, "name", name) || !ReadVersionText(root, version) ||
      !ReadString(root, "version_name", versionName) || !ReadString(root, "path", path) ||
      !ReadString(root, "sha256", sha256)) {
    return failed();
  }
  int deviceId = 0;
  if (!ReadDeviceId(root, deviceId)) return failed();
  int64_t size = -1;
  if (root.isMember("size") && !root["size"].isNull()) {
    const Json::Value& s = root["size"];
    if (!s.isIntegral() || !s.isInt64() || s.asInt64() < 0) return failed();
    size = s.asInt64();
  }
  // An empty sha256 means there is no digest. A present one must be exactly 64 hex digits, in
  // either case.
  if (!sha256.empty()) {
    if (sha256.size() != 64) return failed();
    for (const char c : sha256) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return failed();
    }
  }
  // No name: the service has nothing for this item.
  if (name.empty()) return item;
  const std::optional<int64_t> offered = ParseOfferedVersion(version, row.versionIsHex != 0);
  if (!offered) return failed();
  item.deviceId = deviceId;
  item.versionName = versionName;
  item.downloadUrl = path;
  item.size = size;
  item.sha256 = sha256;
  item.serverVersionText = "V" + version;
  // Decimal rows show the service's version_name when it gives one. Hex rows always show "V" plus
  // the raw version text.
  if (row.versionIsHex == 0 && !versionName.empty()) item.serverVersionText = versionName;
  // Only an offer strictly above the local version counts as newer. An equal or lower offer leaves
  // the item up to date.
  if (row.localVersion < *offered) {
    // An offer must say where its file is.
    if (!IsUsableBaseUrl(path)) return failed();
    item.status = kStatusNewer;
  } else {
    item.status = kStatusUpToDate;
  }
  return item;
}

UpdateItem QueryUpdate(HttpClientSettings& http, const std::string& baseUrl,
                       const UpdateTableRow& row) {
  const std::string url = baseUrl + kUpdateQueryPath;
  const std::string body = UpdateRequestBody(MakeAppKey(row), row.localVersion, row.versionIsHex);
  // The reply buffer is zeroed, and at most kUpdateReplyCapacity bytes are read into it.
  std::vector<uint8_t> reply(kUpdateReplyCapacity, 0);
  // Settings go back to their defaults before the request, so a change left by an earlier request
  // never carries over.
  ResetHttpClient(http);
  // The zero byte after the form goes with it.
  const int32_t count =
      HttpRequest(http, "POST", url, body.c_str(), static_cast<int32_t>(body.size() + 1),
                  std::span<uint8_t>(reply));
  UpdateItem failed = InitialItem(row);
  failed.status = kStatusCheckFailed;
  // Nothing came, more than any answer of the service can be, or only part
  // of one (timed out or broken off).
  if (count <= 0 || http.lastCut || http.lastError != 0) return failed;
  const std::string_view text(reinterpret_cast<const char*>(reply.data()),
                              static_cast<size_t>(count));
  UpdateItem item = ReadUpdateReply(text, http.lastStatus, row);
  // What a secure service offers is fetched as securely.
  if (item.status == kStatusNewer && url.rfind("https://", 0) == 0 &&
      item.downloadUrl.rfind("https://", 0) != 0) {
    return failed;
  }
  return item;
}

std::filesystem::path LocalFileFor(const std::filesystem::path& downloadFolder,
                                   const std::string& name, const std::string& downloadUrl) {
  // The last path element, without query or fragment.
  std::string_view url(downloadUrl);
  if (const size_t cut = url.find_first_of("?#"); cut != std::string_view::npos)
    url = url.substr(0, cut);
  const size_t scheme = url.find("://");
  std::string_view path = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  const size_t slash = path.find('/');
  path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  const std::string_view last = path.substr(path.find_last_of('/') + 1);
  std::string extension;
  // Because dot must be above 0, a name such as ".hidden" gives no extension. The extension must
  // be one to nine letters or digits after the dot.
  if (const size_t dot = last.find_last_of('.'); dot != std::string_view::npos && dot > 0) {
    const std::string_view ext = last.substr(dot);
    bool plain = ext.size() > 1 && ext.size() <= 10;
    for (size_t i = 1; i < ext.size() && plain; ++i) {
      plain = std::isalnum(static_cast<unsigned char>(ext[i])) != 0;
    }
    if (plain) extension = std::string(ext);
  }
  // A name that could leave the folder is not used as it is.
  std::string file = name;
  for (char& c : file) {
    if (c == '/' || c == '\0') c = '_';
  }
  // A slash inside the item name becomes '_', and a name of "", "." or ".." becomes "download", so
  // the result stays one element inside downloadFolder.
  if (file.empty() || file == "." || file == "..") file = "download";
  return downloadFolder / (file + extension);
}

int SummaryAfterCheck(const std::vector<int>& statuses) {
  bool found = false;
  // An empty list counts as unreachable. Any newer item wins over failures elsewhere.
  bool failed = statuses.empty();
  for (const int status : statuses) {
    if (status == kStatusNewer || status == kStatusNewerForced) found = true;
    if (status == kStatusCheckFailed || status == kStatusChecking) failed = true;
  }
  if (found) return kSummaryFound;
  if (failed) return kSummaryUnreachable;
  return kSummaryUpToDate;
}

std::string FormatCheckDate(const std::tm& local) {
  std::array<char, 48> text{};
  // Month and day are not zero-padded, and tm_year counts from 1900.
  std::snprintf(text.data(), text.size(), "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text.data();
}

std::string TodayText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm day{};
  // Without the local time zone the date of UTC is the next best.
  if (localtime_r(&now, &day) == nullptr && gmtime_r(&now, &day) == nullptr) return {};
  return FormatCheckDate(day);
}

std::string ReadLastCheckDate(const std::filesystem::path& folder,
                              std::optional<settings::FileProblem>* problem) {
  if (problem) problem->reset();
  // Without a data folder nothing is read or written (a bare file name
  // would land in the working folder).
  if (folder.empty()) return TodayText();
  const std::filesystem::path file = folder / kUpdateTimeFile;
  const settings::JsonDocument doc = settings::ReadJsonDocument(file);
  // A stored value is used when it is a non-empty string shorter than 32 characters. Its format is
  // not checked.
  if (doc.state == settings::JsonFileState::Ok && doc.root.isObject() &&
      doc.root["updatelasttime"].isObject()) {
    const Json::Value& value = doc.root["updatelasttime"]["value"];
    if (value.isString() && !value.asString().empty() && value.asString().size() < 32) {
      return value.asString();
    }
  }
  const std::string today = TodayText();
  const auto tell = [&](settings::FileProblem::Kind kind, int error) {
    if (problem) *problem = settings::FileProblem{kind, file, error};
    return today;
  };
  // A file that may be fine but cannot be read now is left as it is.
  if (doc.state == settings::JsonFileState::Unreadable) {
    return tell(settings::FileProblem::Kind::CannotRead, doc.error);
  }
  // Anything there that is not a usable date is kept before it is replaced.
  const bool present =
      doc.state != settings::JsonFileState::Absent && doc.state != settings::JsonFileState::Empty;
  // A file that parsed but holds no usable date is backed up before it is replaced. If the backup
  // fails, nothing is written.
  if (present && !settings::KeepAsBackup(file)) {
    return tell(settings::FileProblem::Kind::CannotSave, EIO);
  }
  int error = 0;
  if (!WriteLastCheckDate(folder, today, &error)) {
    return tell(settings::FileProblem::Kind::CannotSave, error);
  }
  return today;
}

bool WriteLastCheckDate(const std::filesystem::path& folder, const std::string& date, int* error) {
  if (folder.empty()) {
    // ENOENT is reported so that callers always get an error number when the write fails.
    if (error) *error = ENOENT;
    return false;
  }
  Json::Value root(Json::objectValue);
  root["updatelasttime"]["value"] = date;
  return settings::WriteJsonFile(folder / kUpdateTimeFile, root, error);
}

bool IsUsableBaseUrl(std::string_view text) {
  std::string_view rest;
  if (text.substr(0, 7) == "http://") {
    rest = text.substr(7);
  } else if (text.substr(0, 8) == "https://") {
    rest = text.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
  // Every character is checked, the scheme included: a space, a control character or DEL anywhere
  // rejects the text.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  }
  return true;
}

}  // namespace orvik::update
