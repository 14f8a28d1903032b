#include "settings/ini_file.h"

#include <algorithm>
#include <cctype>

namespace orvik::settings {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool UsableName(std::string_view name) {
  // Read back, a name must not look like a comment or a section line.
  return !Trim(name).empty() && Trim(name).size() == name.size() && name.front() != ';' &&
         name.front() != '#' && name.front() != '[' &&
         name.find_first_of(std::string_view("]=\r\n\0", 5)) == std::string_view::npos;
}

}  // namespace

std::optional<IniFile> IniFile::Parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  IniFile file;
  Section* current = nullptr;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) return std::nullopt;
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      if (name.empty()) return std::nullopt;
      current = file.Find(name);
      if (current == nullptr) {
        file.sections_.push_back({std::string(name), {}});
        current = &file.sections_.back();
      }
      continue;
    }
    const size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) return std::nullopt;
    const std::string_view value = Trim(line.substr(equals + 1));
    auto same = std::find_if(current->entries.begin(), current->entries.end(),
                             [&](const Entry& e) { return SameName(e.key, key); });
    // A key given twice: the last one counts, as for a reader going down
    // the file.
    if (same != current->entries.end()) {
      same->value = std::string(value);
    } else {
      current->entries.push_back({std::string(key), std::string(value)});
    }
  }
  return file;
}

IniFile::Section* IniFile::Find(std::string_view section) {
  auto it = std::find_if(sections_.begin(), sections_.end(),
                         [&](const Section& s) { return SameName(s.name, section); });
  return it == sections_.end() ? nullptr : &*it;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  return const_cast<IniFile*>(this)->Find(section);
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return std::nullopt;
  for (const Entry& e : s->entries) {
    if (SameName(e.key, key)) return e.value;
  }
  return std::nullopt;
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!UsableName(section) || !UsableName(key) ||
      value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return false;
  }
  Section* s = Find(section);
  if (s == nullptr) {
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  const std::string kept(Trim(value));
  for (Entry& e : s->entries) {
    if (SameName(e.key, key)) {
      e.value = kept;
      return true;
    }
  }
  s->entries.push_back({std::string(key), kept});
  return true;
}

std::string IniFile::Format() const {
  std::string text;
  for (const Section& s : sections_) {
    if (!text.empty()) text += '\n';
    text += '[' + s.name + "]\n";
    for (const Entry& e : s.entries) text += e.key + '=' + e.value + '\n';
  }
  return text;
}

}  // namespace orvik::settings
