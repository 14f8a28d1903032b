#include "settings/json_file.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "settings/text_encoding.h"

namespace orvik::settings {
namespace fs = std::filesystem;
namespace {

constexpr platform::LogCategory kLog = platform::LogCategory::Devices;

void LogReadResult(const fs::path& path, int error, bool noContent) {
  if (!platform::DebugLogEnabled(kLog)) return;
  platform::DebugLine(kLog, "readjsonFile 错误吗：：" + std::to_string(error));
  if (noContent) platform::DebugLine(kLog, path.string());
}

}  // namespace

const char* ToString(JsonFileState state) {
  switch (state) {
    case JsonFileState::Ok: return "ok";
    case JsonFileState::Absent: return "absent";
    case JsonFileState::Empty: return "empty";
    case JsonFileState::Unreadable: return "unreadable";
    case JsonFileState::Invalid: return "invalid";
    case JsonFileState::TooLarge:
      return "too large";
    case JsonFileState::NotAFile:
      return "not a file";
  }
  return "?";
}

bool IsDamaged(JsonFileState state) {
  return state == JsonFileState::Invalid || state == JsonFileState::TooLarge ||
         state == JsonFileState::NotAFile;
}

size_t JsonFileLimit(const fs::path& path) {
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto endsWith = [&](std::string_view suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (endsWith(".json")) return kMaxProfileFileSize;
  if (endsWith(".mac")) return kMaxMacroFileSize;
  if (endsWith(".light")) return kMaxEffectFileSize;
  if (name == "profilelist.ini" || endsWith(".config")) return kMaxListFileSize;
  return kMaxOtherFileSize;
}

bool ParseJsonText(std::string_view text, Json::Value& root) {
  root = Json::Value();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Strings must be UTF-8: anything else would be mangled by the writer when
  // the file is saved again.
  if (!IsValidUtf8(text)) return false;
  Json::Reader reader;  // all features: comments allowed
  try {
    Json::Value parsed;
    // Comments are accepted but not kept: the program writes its own layout.
    if (!reader.parse(text.data(), text.data() + text.size(), parsed, false)) return false;
    root.swap(parsed);
    return true;
  } catch (const std::exception&) {
    // The parser throws when the document nests too deep.
    root = Json::Value();
    return false;
  }
}

JsonDocument ReadJsonDocument(const fs::path& path, TextBytes bytes) {
  JsonDocument doc;
  platform::FileContent file = platform::ReadWholeFile(path, JsonFileLimit(path));
  switch (file.status) {
    case platform::FileContent::Status::Absent: doc.state = JsonFileState::Absent; break;
    case platform::FileContent::Status::Failed:
      doc.state = JsonFileState::Unreadable;
      doc.error = file.error;
      break;
    case platform::FileContent::Status::TooLarge:
      doc.state = JsonFileState::TooLarge;
      break;
    case platform::FileContent::Status::NotAFile:
      doc.state = JsonFileState::NotAFile;
      break;
    case platform::FileContent::Status::Ok:
      if (file.bytes.empty()) {
        doc.state = JsonFileState::Empty;
      } else {
        const bool lenient = bytes == TextBytes::Lenient && !IsValidUtf8(file.bytes);
        const bool parsed = lenient ? ParseJsonText(SanitizeUtf8(file.bytes), doc.root)
                                    : ParseJsonText(file.bytes, doc.root);
        doc.state = parsed ? JsonFileState::Ok : JsonFileState::Invalid;
      }
      break;
  }
  LogReadResult(path, file.error, doc.state != JsonFileState::Ok);
  return doc;
}

Json::Value ReadJsonFile(const fs::path& path) { return ReadJsonDocument(path).root; }

int ReadErrorOf(const JsonDocument& doc) {
  switch (doc.state) {
    case JsonFileState::Ok: return EBADMSG;  // JSON, but not what was wanted
    case JsonFileState::Absent: return ENOENT;
    case JsonFileState::Empty: return ENODATA;
    case JsonFileState::Unreadable: return doc.error != 0 ? doc.error : EIO;
    case JsonFileState::Invalid: return EBADMSG;
    case JsonFileState::TooLarge: return EFBIG;
    case JsonFileState::NotAFile: return EISDIR;
  }
  return EIO;
}

namespace {

// The value of the four hex digits at text[at], or -1.
long HexQuad(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string Utf8ForNonAsciiEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t slash = text.find('\\', i);
    if (slash == std::string_view::npos) break;
    out.append(text, i, slash - i);
    i = slash;
    // Every escape is taken whole, so the second backslash of "\\u1234" is
    // never read as the start of one.
    const long cp = text.size() > i + 1 && text[i + 1] == 'u' ? HexQuad(text, i + 2) : -1;
    if (cp < 0x80 || (cp >= 0xDC00 && cp <= 0xDFFF)) {
      const size_t length = std::min<size_t>(2, text.size() - i);
      out.append(text, i, length);
      i += length;
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const long low = text.size() > i + 7 && text[i + 6] == '\\' && text[i + 7] == 'u'
                           ? HexQuad(text, i + 8)
                           : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) +
                            (static_cast<uint32_t>(low) - 0xDC00));
        i += 12;
      } else {
        // A lone surrogate has no UTF-8 form: the escape stays.
        out.append(text, i, 6);
        i += 6;
      }
      continue;
    }
    AppendUtf8(out, static_cast<uint32_t>(cp));
    i += 6;
  }
  out.append(text, std::min(i, text.size()), std::string_view::npos);
  return out;
}

std::string RenderJsonFile(const Json::Value& value) {
  Json::StyledWriter writer;
  // jsoncpp 1.9.5's styled writer escapes every character beyond ASCII;
  // the names in the files are read by other programs and by people.
  std::string text = Utf8ForNonAsciiEscapes(writer.write(value));
  // Every line ends in CR LF, as a text-mode stream on the original platform
  // writes it, and the document is followed by one more line end.
  std::string out;
  out.reserve(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    out.append(text, start, end - start).append("\r\n");
    start = end + 1;
  }
  out.append(text, start, std::string::npos).append("\r\n");
  return out;
}

bool WriteJsonFile(const fs::path& path, const Json::Value& value, int* error) {
  if (error != nullptr) *error = 0;
  const std::string bytes = RenderJsonFile(value);
  // Never write a file that reading would refuse: it would read as damaged
  // next time.
  if (bytes.size() > JsonFileLimit(path)) {
    platform::DebugLine(kLog, "writejsonFile refused, document too large: " + path.string());
    if (error != nullptr) *error = EFBIG;
    return false;
  }
  int failure = 0;
  if (platform::WriteFileAtomically(path, bytes, &failure)) return true;
  platform::DebugLine(kLog,
                      "writejsonFile failed (" + std::to_string(failure) + "): " + path.string());
  if (error != nullptr) *error = failure;
  return false;
}

bool KeepAsBackup(const fs::path& path, fs::path* backup) {
  std::error_code kindError;
  // Only a regular file is opened to be copied: a pipe would block the
  // reader, a link would copy whatever it points to.
  const bool regular = fs::is_regular_file(fs::symlink_status(path, kindError));
  for (int n = 1; n < 100; ++n) {
    fs::path target = path;
    target += (n == 1) ? std::string(".bak") : ".bak-" + std::to_string(n);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (regular) {
      // A copy leaves the old file in place until the new one replaces it,
      // and fails rather than replace an earlier backup.
      fs::copy_file(path, target, fs::copy_options::none, ec);
      if (ec == std::errc::file_exists) continue;
      if (ec) {
        // Not readable (I/O errors): move the file aside instead.
        std::error_code probe;
        fs::remove(target, probe);  // a partial copy
        if (fs::exists(fs::symlink_status(target, probe))) continue;
        ec.clear();
        fs::rename(path, target, ec);
      }
    } else {
      fs::rename(path, target, ec);
    }
    if (ec) {
      platform::DebugLine(kLog, "cannot keep a backup of " + path.string() + ": " + ec.message());
      return false;
    }
    platform::DebugLine(kLog, "damaged file kept as " + target.string());
    if (backup != nullptr) *backup = target;
    return true;
  }
  platform::DebugLine(kLog, "no free backup name for " + path.string());
  return false;
}

std::string FormatProfileId(const std::tm& local, int milliseconds) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%d_%02d_%02d_%02d_%02d_%02d_%03d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                        milliseconds);
  if (n < 0) return {};
  return std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

namespace {

std::string FormatEpochMilliseconds(int64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  return FormatProfileId(local, static_cast<int>(ms % 1000));
}

std::string NextProfileId(const fs::path* folder, std::string_view extension) {
  static std::mutex mutex;
  static int64_t lastIssued = 0;
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::lock_guard<std::mutex> lock(mutex);
  int64_t candidate = std::max(now, lastIssued + 1);
  std::string id = FormatEpochMilliseconds(candidate);
  if (folder != nullptr) {
    // Bounded: a folder cannot hold that many files named by consecutive
    // milliseconds, and an endless loop is worse than a taken name.
    for (int tries = 0; tries < 100000; ++tries) {
      std::error_code ec;
      fs::path file = *folder / (id + std::string(extension));
      if (!fs::exists(fs::symlink_status(file, ec))) break;
      ++candidate;
      id = FormatEpochMilliseconds(candidate);
    }
  }
  lastIssued = candidate;
  return id;
}

}  // namespace

std::string MakeProfileId() { return NextProfileId(nullptr, {}); }

std::string MakeProfileId(const fs::path& folder, std::string_view extension) {
  return NextProfileId(&folder, extension);
}

}  // namespace orvik::settings
