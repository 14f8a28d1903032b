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

// Largest file of each kind read or written: several times what the program
// itself writes at most (a keyboard profile with all 32 custom colour groups
// of 256 LEDs filled is about 1.4 MiB; a full one as shipped 130 KiB). A
// larger file is not ours: it reads as TooLarge, is treated as damaged and
// never parsed, since parsing takes some 50 times a file's size in memory.
inline constexpr size_t kMaxProfileFileSize = size_t{2} * 1024 * 1024;  // *.json
inline constexpr size_t kMaxMacroFileSize = size_t{1024} * 1024;        // *.mac
inline constexpr size_t kMaxEffectFileSize = size_t{1024} * 1024;       // *.light
inline constexpr size_t kMaxListFileSize = size_t{512} * 1024;          // ProfileList.ini, *.config
inline constexpr size_t kMaxOtherFileSize = size_t{256} * 1024;         // anything else
// The largest of them.
inline constexpr size_t kMaxJsonFileSize = kMaxProfileFileSize;
// The limit for the file at path, by its kind (its name).
size_t JsonFileLimit(const std::filesystem::path& path);

enum class JsonFileState {
  Ok,          // parsed
  Absent,      // no such file
  Empty,       // exists, no content
  Unreadable,  // exists but cannot be read: permissions or an I/O error.
               // Not damage: the file may be fine, so it is never replaced.
  Invalid,     // read, but not UTF-8 or not JSON (damaged)
  TooLarge,    // larger than its kind's limit; not read (damaged)
  NotAFile,    // a folder, pipe, socket or device is where the file belongs
};
// Whether the file is damaged: unusable as it is, and to be moved aside
// (KeepAsBackup) before anything is written in its place.
bool IsDamaged(JsonFileState state);
const char* ToString(JsonFileState state);

struct JsonDocument {
  Json::Value root;  // null unless state is Ok
  JsonFileState state = JsonFileState::Absent;
  int error = 0;  // errno when the file could not be read (Unreadable)
};

// A file the user's settings live in that could not be read or written; the
// program tells the user (once) and goes on working.
struct FileProblem {
  enum class Kind {
    CannotRead,  // it exists but could not be read: the defaults are used in
                 // memory and nothing is saved over it
    CannotSave,  // changes could not be written to it
  };
  Kind kind = Kind::CannotSave;
  std::filesystem::path path;
  int error = 0;  // errno
};

// Parses JSON text (comments allowed, a UTF-8 byte-order mark skipped). False
// and a null root when the text is not valid UTF-8 or not JSON, or nests
// deeper than the parser allows; never throws.
bool ParseJsonText(std::string_view text, Json::Value& root);

// How a document's bytes are taken: Strict refuses text that is not UTF-8
// (Invalid); Lenient reads such bytes as U+FFFD, for documents whose only
// free text is names (a macro file keeps its events when a name is damaged).
enum class TextBytes { Strict, Lenient };

JsonDocument ReadJsonDocument(const std::filesystem::path& path,
                              TextBytes bytes = TextBytes::Strict);

// The errno that tells the user why a document read could not be used:
// ENOENT absent, ENODATA empty, the read's own error when unreadable, EFBIG
// too large, EISDIR not a file, EBADMSG not JSON, or JSON (Ok) that is not
// what the caller needed.
int ReadErrorOf(const JsonDocument& doc);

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
// platform::WriteFileAtomically). A document larger than its kind's limit is
// refused (EFBIG), since it could not be read back. False when nothing was
// written; the old file is then unchanged and *error (when given) says why.
[[nodiscard]] bool WriteJsonFile(const std::filesystem::path& path, const Json::Value& value,
                                 int* error = nullptr);

// Moves a damaged file aside before it is replaced, so the user's data can be
// recovered: to path + ".bak", or ".bak-2" ... ".bak-99" when taken. Never
// replaces an earlier backup. A regular file is copied (it stays in place
// until it is replaced); anything else (a folder, a pipe, a link) is renamed,
// never opened. False when the file could not be moved; the caller must then
// leave the file alone.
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
