// One of the program's small INI files on disk: the user's settings (the
// interface language) and the skin record "main.ini". Read whole, written
// whole through a temporary file; a damaged file is kept beside itself as
// "<name>.bak" (".bak-2" ... when an earlier backup is there, which is never
// replaced) and read as empty, and a file that cannot be read is never
// written over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/ini_file.h"

namespace orvik::settings {

class IniStore {
 public:
  static constexpr size_t kMaxFileSize = 64 * 1024;

  enum class State {
    Absent,  // no file yet: empty, written at the first Set
    Loaded,
    Damaged,     // not an INI file or too large: kept as a backup, empty
    Unreadable,  // could not be read: empty, and never written over
  };

  explicit IniStore(std::filesystem::path file);

  // Reads the file (again).
  State Load();
  State GetState() const { return state_; }
  const std::filesystem::path& Path() const { return file_; }

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // A decimal number 0 .. 4294967295 written by SetNumber; nothing for a
  // missing key or another text.
  std::optional<uint32_t> GetNumber(std::string_view section, std::string_view key) const;

  // Sets the value and writes the file at once. False, with the file and
  // the values as they were, when the value cannot be kept (see
  // IniFile::Set), the file could not be read, or the write failed
  // (LastError() then holds its errno).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool SetNumber(std::string_view section, std::string_view key, uint32_t value);
  // Sets several values of a section in one write: the file holds all of
  // them or, when any cannot be kept or the write fails, none.
  bool SetAll(std::string_view section,
              std::initializer_list<std::pair<std::string_view, std::string_view>> values);
  int LastError() const { return lastError_; }

 private:
  std::filesystem::path file_;
  IniFile values_;
  State state_ = State::Absent;
  int lastError_ = 0;
};

}  // namespace orvik::settings
