// The JSON files of the settings: profiles, the light resources, the macro
// and recoil files. A file is read whole and parsed with comments allowed; a
// file that is missing, empty, unreadable or not valid JSON in UTF-8 reads as
// null. A file is written whole by jsoncpp's styled writer with CR LF line
// ends and one more line end after the document, the layout every install of
// the program writes, so files stay interchangeable; text beyond ASCII is
// written as UTF-8 bytes, not as \u escapes.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvik::settings {

// Largest settings file read. A keyboard profile with every custom colour
// group filled is a few hundred KiB; anything far larger is not ours.
inline constexpr size_t kMaxJsonFileSize = size_t{16} * 1024 * 1024;

enum class JsonFileState {
  Ok,          // parsed
  Absent,      // no such file
  Empty,       // exists, no content
  Unreadable,  // exists but cannot be read (permissions, I/O error, too large, not a file)
  Invalid,     // read, but not UTF-8 or not JSON
};
const char* ToString(JsonFileState state);

struct JsonDocument {
  Json::Value root;  // null unless state is Ok
  JsonFileState state = JsonFileState::Absent;
};

// Parses JSON text (comments allowed, a UTF-8 byte-order mark skipped). False
// and a null root when the text is not valid UTF-8 or not JSON, or nests
// deeper than the parser allows; never throws.
bool ParseJsonText(std::string_view text, Json::Value& root);

JsonDocument ReadJsonDocument(const std::filesystem::path& path);

// The document at path, or null (see ReadJsonDocument for why).
Json::Value ReadJsonFile(const std::filesystem::path& path);

// The exact bytes WriteJsonFile puts in a file. Text beyond ASCII (profile,
// macro, equalizer and recoil names, in keys too) is written as UTF-8 bytes,
// so other programs and people reading the file see the names themselves.
std::string RenderJsonFile(const Json::Value& value);

// Turns the \uXXXX escapes jsoncpp's styled writer makes for characters from
// U+0080 up back into UTF-8 bytes; a surrogate pair becomes one 4-byte
// sequence. Everything else is copied unchanged: escapes of control
// characters and other ASCII, every other escape (\\, \", \n ...), a lone
// surrogate, and an escape cut short. Meant for the writer's output, in
// which a backslash only ever starts an escape inside a string.
std::string Utf8ForNonAsciiEscapes(std::string_view jsonText);

// Writes the value as the whole file, atomically (see
// platform::WriteFileAtomically). A document larger than kMaxJsonFileSize is
// refused, since it could not be read back. False when nothing was written;
// the old file is then unchanged.
[[nodiscard]] bool WriteJsonFile(const std::filesystem::path& path, const Json::Value& value);

// Moves a damaged file aside before it is replaced, so the user's data can be
// recovered: to path + ".bak", or ".bak-2" ... ".bak-99" when taken. Never
// replaces an earlier backup. False when the file could not be moved; the
// caller must then leave the file alone.
[[nodiscard]] bool KeepAsBackup(const std::filesystem::path& path,
                                std::filesystem::path* backup = nullptr);

// Profile identifier: local time as "%d_%02d_%02d_%02d_%02d_%02d_%03d"
// (year, month, day, hour, minute, second, millisecond), which also names the
// profile's file (+ ".Json") and macro files (+ ".mac").
std::string FormatProfileId(const std::tm& local, int milliseconds);

// A new identifier for now. Never returns the same identifier twice in one
// process: within the same millisecond the next millisecond is taken.
std::string MakeProfileId();

// As above, also skipping identifiers for which folder / (id + extension)
// already exists (another process, or a file copied in).
std::string MakeProfileId(const std::filesystem::path& folder, std::string_view extension = ".Json");

}  // namespace orvik::settings
