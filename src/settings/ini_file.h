// INI text: "[SECTION]" lines and "KEY=value" lines under them, as the
// program's small settings files ("main.ini", the user's settings) keep
// them. Section and key names are matched without regard to ASCII case and
// keep the spelling they were first written with; values are kept as they
// are, without the spaces around them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::settings {

class IniFile {
 public:
  // The text as an INI file; nothing when a line is neither blank, a
  // comment (";" or "#"), a section nor a key with "=", when a key comes
  // before any section, or when the text holds a NUL byte.
  static std::optional<IniFile> Parse(std::string_view text);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Adds or replaces; false (nothing changes) for a name that would not read
  // back: empty, or holding "]", "=", a line break or a NUL, and for a value
  // with a line break or a NUL.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Lines end in "\n"; sections and keys in the order they were first set.
  std::string Format() const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* Find(std::string_view section);
  const Section* Find(std::string_view section) const;

  std::vector<Section> sections_;
};

}  // namespace orvik::settings
