#include "settings/ini_store.h"

#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/debug_log.h"

namespace orvik::settings {

using platform::DebugLine;
using platform::LogCategory;

IniStore::IniStore(std::filesystem::path file) : file_(std::move(file)) {}

IniStore::State IniStore::Load() {
  values_ = IniFile();
  lastError_ = 0;
  const platform::FileContent content = platform::ReadWholeFile(file_, kMaxFileSize);
  switch (content.status) {
    case platform::FileContent::Status::Absent:
      return state_ = State::Absent;
    case platform::FileContent::Status::Failed:
    case platform::FileContent::Status::NotAFile:
      lastError_ = content.error;
      DebugLine(LogCategory::Ui, "cannot read " + file_.string() + "; it is left as it is");
      return state_ = State::Unreadable;
    case platform::FileContent::Status::TooLarge:
    case platform::FileContent::Status::Ok:
      break;
  }
  std::optional<IniFile> parsed;
  if (content.status == platform::FileContent::Status::Ok) parsed = IniFile::Parse(content.bytes);
  if (parsed) {
    values_ = std::move(*parsed);
    return state_ = State::Loaded;
  }
  // Kept for a look at what went wrong before anything is written over it,
  // under a name no earlier backup has: ".bak", else ".bak-2" ... ".bak-99"
  // (the names damaged profiles are kept under). A file too large to read
  // is renamed rather than copied.
  std::filesystem::path backup;
  std::error_code ec = std::make_error_code(std::errc::file_exists);
  for (int n = 1; n < 100; ++n) {
    std::filesystem::path candidate = file_;
    candidate += n == 1 ? std::string(".bak") : ".bak-" + std::to_string(n);
    std::error_code probe;
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, probe))) continue;
    backup = candidate;
    ec.clear();
    std::filesystem::rename(file_, backup, ec);
    break;
  }
  DebugLine(LogCategory::Ui, file_.string() + " is damaged; kept as " + backup.string() +
                                 (ec ? " failed: " + ec.message() : std::string()));
  if (ec) {
    lastError_ = ec.value();
    return state_ = State::Unreadable;
  }
  return state_ = State::Damaged;
}

std::optional<std::string> IniStore::Get(std::string_view section, std::string_view key) const {
  return values_.Get(section, key);
}

std::optional<uint32_t> IniStore::GetNumber(std::string_view section, std::string_view key) const {
  const std::optional<std::string> text = Get(section, key);
  if (!text || text->empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

bool IniStore::Set(std::string_view section, std::string_view key, std::string_view value) {
  return SetAll(section, {{key, value}});
}

bool IniStore::SetAll(std::string_view section,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  if (state_ == State::Unreadable) return false;
  IniFile changed = values_;
  for (const auto& [key, value] : values) {
    if (!changed.Set(section, key, value)) return false;
  }
  int error = 0;
  if (!platform::WriteFileAtomically(file_, changed.Format(), &error)) {
    lastError_ = error;
    return false;
  }
  values_ = std::move(changed);
  state_ = State::Loaded;
  lastError_ = 0;
  return true;
}

bool IniStore::SetNumber(std::string_view section, std::string_view key, uint32_t value) {
  return Set(section, key, std::to_string(value));
}

}  // namespace orvik::settings
