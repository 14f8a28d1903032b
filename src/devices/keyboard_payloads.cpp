#include "devices/keyboard_payloads.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string_view>

#include "devices/keyboard_key_table.h"
#include "settings/json_access.h"
#include "settings/json_file.h"
#include "settings/macro_store.h"

namespace orvik::devices {
namespace {

namespace json = settings::json;

// Key positions the 512-byte key block can hold (3 bytes each).
constexpr int kMaxKeyPositions = static_cast<int>(kKeyBlockBytes / 3);

int ClampKeyCount(int keyCount) {
  return std::clamp(keyCount, 0, kMaxKeyPositions);
}

uint8_t Low(unsigned value) {
  return static_cast<uint8_t>(value & 0xFF);
}

void PutWord(std::vector<uint8_t>& bytes, size_t at, unsigned value) {
  bytes[at] = Low(value);
  bytes[at + 1] = Low(value >> 8);
}

struct PackedEvent {
  uint8_t bytes[4];
};

// The delay as read ("Delay" outside 0..65535 is the nearer end, never its
// low 16 bits: 70000 ms is not 4464 ms).
PackedEvent PackEvent(const settings::MacroEvent& event) {
  const auto delay = static_cast<unsigned>(std::clamp(event.delay, 0, settings::kMaxMacroDelay));
  const auto type = static_cast<unsigned>(event.type) & 0x7F;
  const auto button = static_cast<unsigned>(event.button);
  return {{Low(delay), Low(delay >> 8u), Low(type | (event.down ? 0x80u : 0u)), Low(button)}};
}

// A macro file name from the list must stay inside the data folder.
bool IsPlainFileName(const std::string& guid) {
  return !guid.empty() && guid != "." && guid != ".." &&
         guid.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The packed events of one macro file; none when the file is missing or
// empty (not saved yet). False when the file is there but holds no macro
// that can be read: sending the macro without its events would make its
// keys do nothing.
bool ReadMacroEvents(const std::filesystem::path& dataFolder, const std::string& guid,
                     std::vector<PackedEvent>& events) {
  events.clear();
  if (!IsPlainFileName(guid)) return true;
  const settings::MacroFileEvents read = settings::ReadMacroFile(dataFolder / (guid + ".mac"));
  if (!read.usable()) return false;
  events.reserve(read.events.size());
  for (const settings::MacroEvent& event : read.events) events.push_back(PackEvent(event));
  return true;
}

}  // namespace

SettingsBlock BuildSettingsBlock(uint8_t value, const LightInfoRecord& info,
                                 const KeyboardSystemRecord& system) {
  namespace field = settings_field;
  SettingsBlock block{};
  block[field::kActiveProfile] = value;
  // The firmware knows modes below 25 only; the rest are played by the
  // program and the keyboard shows its first mode meanwhile.
  block[field::kMode] = info.selectItem >= 25 ? 0 : info.selectItem;
  block[field::kBrightness] = info.light;
  // The keyboard counts speed the other way round. A profile speed above 4
  // counts as 4 rather than wrapping to a speed the keyboard does not have.
  block[field::kSpeed] = static_cast<uint8_t>(4 - std::min<uint8_t>(info.speed, 4));
  block[field::kDirection] = info.fx;
  block[field::kMultiColor] = info.multiColor;
  block[field::kRed] = info.red;
  block[field::kGreen] = info.green;
  block[field::kBlue] = info.blue;
  block[field::kColorPreset] = info.zzccLedMode;
  block[field::kWFlag] = Low(system.wFlag);
  block[field::kSixKeyFlag] = Low(system.key6Flag);
  block[field::kWinKeyLock] = Low(system.winFlag);
  block[field::kPollingRate] = Low(system.pollingRate);
  block[field::kCustomGroup] = info.customGroup;
  return block;
}

bool TakeOverSettingsBlock(const SettingsBlock& block, KeyboardSettings& settings,
                           LightInfoRecord& info, KeyboardSystemRecord& system) {
  namespace field = settings_field;
  namespace current = keyboard_setting;
  const uint8_t oldMode = settings[current::kMode];
  settings[current::kMode] = block[field::kMode];
  settings[current::kBrightness] = block[field::kBrightness];
  // Stored inverted; a byte above 4 would wrap into a huge speed.
  settings[current::kSpeed] = static_cast<uint8_t>(4 - std::min<uint8_t>(block[field::kSpeed], 4));
  // Colour mode and colour lie at the same bytes in both.
  for (size_t i = field::kMultiColor; i <= field::kBlue; ++i) settings[i] = block[i];
  settings[current::kCustomGroup] = block[field::kCustomGroup];
  settings[current::kColorPreset] = block[field::kColorPreset];

  info.selectItem = settings[current::kMode];
  info.light = settings[current::kBrightness];
  info.speed = settings[current::kSpeed];
  info.multiColor = settings[current::kMultiColor];
  info.red = settings[current::kRed];
  info.green = settings[current::kGreen];
  info.blue = settings[current::kBlue];
  info.zzccLedMode = settings[current::kColorPreset];
  info.customGroup = settings[current::kCustomGroup];

  system.key6Flag = block[field::kSixKeyFlag];
  system.winFlag = block[field::kWinKeyLock];
  system.wFlag = block[field::kWFlag];
  return settings[current::kMode] != oldMode;
}

namespace {

bool HoldsAt(const std::array<uint8_t, kKeyBlockBytes>& keyBlock, int pos,
             const KeyAssignment& wanted) {
  const size_t at = static_cast<size_t>(pos) * 3;
  return keyBlock[at] == wanted.type && keyBlock[at + 1] == wanted.p1 &&
         keyBlock[at + 2] == wanted.p2;
}

// Positions below count that a learnt key stands on.
std::vector<bool> Claimed(const std::map<int, int>& learnt, int count) {
  std::vector<bool> claimed(static_cast<size_t>(count), false);
  for (const auto& [key, pos] : learnt) {
    if (pos >= 0 && pos < count) claimed[static_cast<size_t>(pos)] = true;
  }
  return claimed;
}

}  // namespace

KeyMaps BuildKeyMaps(const std::array<uint8_t, kKeyBlockBytes>& keyBlock,
                     const std::array<uint8_t, kKeyBlockBytes>& ledSlots, int keyCount,
                     const std::map<int, int>& learnt) {
  const int count = ClampKeyCount(keyCount);
  KeyMaps maps;
  for (int key = 0; key < count; ++key) {
    maps.keyToPosition[key] = kNoPosition;
    maps.keyToLed[key] = kNoPosition;
  }
  const std::vector<bool> claimed = Claimed(learnt, count);
  const auto& defaults = DefaultKeyTable();
  for (int key = 0; key < kKeyboardKeyCount; ++key) {
    const auto known = learnt.find(key);
    if (known != learnt.end() && known->second >= 0 && known->second < count) {
      maps.keyToPosition[key] = known->second;
      continue;
    }
    for (int pos = 0; pos < count; ++pos) {
      if (claimed[static_cast<size_t>(pos)]) continue;
      if (HoldsAt(keyBlock, pos, defaults[static_cast<size_t>(key)])) {
        maps.keyToPosition[key] = pos;
        break;
      }
    }
  }
  for (int key = 0; key < count; ++key) {
    const int pos = maps.keyToPosition[key];
    if (pos != kNoPosition) maps.keyToLed[key] = ledSlots[static_cast<size_t>(pos)];
  }
  return maps;
}

bool LearnKeyPositions(const std::array<uint8_t, kKeyBlockBytes>& keyBlock, int keyCount,
                       std::map<int, int>& learnt) {
  const int count = ClampKeyCount(keyCount);
  const std::vector<bool> claimed = Claimed(learnt, count);
  const auto& defaults = DefaultKeyTable();
  std::map<int, int> found;
  for (int key = 0; key < kKeyboardKeyCount; ++key) {
    const KeyAssignment& wanted = defaults[static_cast<size_t>(key)];
    if (learnt.count(key) != 0 || wanted == KeyAssignment{0x20, 0x00, 0x00}) continue;
    int only = -1;
    int seen = 0;
    for (int pos = 0; pos < count && seen < 2; ++pos) {
      if (claimed[static_cast<size_t>(pos)] || !HoldsAt(keyBlock, pos, wanted)) continue;
      only = pos;
      ++seen;
    }
    if (seen == 1) found[key] = only;
  }
  // Two keys sharing one factory assignment would both have found the same
  // position: neither is certain.
  std::map<int, int> keysAt;
  for (const auto& [key, pos] : found) ++keysAt[pos];
  bool added = false;
  for (const auto& [key, pos] : found) {
    if (keysAt[pos] != 1) continue;
    learnt[key] = pos;
    added = true;
  }
  return added;
}

std::vector<uint8_t> PatchKeyBlock(const std::array<uint8_t, kKeyBlockBytes>& keyBlock,
                                   int keyCount, const std::map<int, int>& keyToPosition,
                                   const std::vector<KeyRecord>& records) {
  const int count = ClampKeyCount(keyCount);
  std::vector<uint8_t> block(keyBlock.begin(), keyBlock.begin() + count * 3);
  for (const auto& [key, pos] : keyToPosition) {
    // The keyboard may report fewer positions now than when the maps were
    // built; a position outside this block is not written.
    if (pos == kNoPosition || pos < 0 || pos >= count) continue;
    if (key < 0 || static_cast<size_t>(key) >= records.size()) continue;
    const settings::KeyAssignmentEntry& current = records[static_cast<size_t>(key)].current;
    const size_t at = static_cast<size_t>(pos) * 3;
    block[at] = current.type;
    block[at + 1] = current.p1;
    block[at + 2] = current.p2;
  }
  return block;
}

MacroImage BuildMacroImage(const std::filesystem::path& dataFolder, uint32_t capacity) {
  MacroImage image;
  try {
    const Json::Value config = settings::ReadJsonFile(dataFolder / "macro.config");
    const Json::Value& list = json::Member(config, "MacroInfo");
    if (!list.isArray() || list.empty()) return image;

    // Each file is read once: what is counted is exactly what is packed.
    const size_t n = list.size();
    std::vector<std::vector<PackedEvent>> macros;
    macros.reserve(n);
    uint64_t total = 16 + 6 * static_cast<uint64_t>(n);
    for (const Json::Value& entry : list) {
      macros.emplace_back();
      if (!ReadMacroEvents(dataFolder, json::TextMember(entry, "Guid"), macros.back())) {
        image.result = kMacroFileUnusable;
        return image;
      }
      total += 4 * static_cast<uint64_t>(macros.back().size());
    }

    // Lengths, counts and offsets are 16-bit fields: an image beyond 64 KiB
    // would describe itself wrongly, so it does not fit either.
    const uint64_t limit = std::min<uint64_t>(capacity, 0xFFFF);
    if (total > limit) {
      const uint64_t over = ((total - limit) >> 2) + 1;
      image.result = static_cast<int>(std::min<uint64_t>(over, INT_MAX));
      return image;
    }

    std::vector<uint8_t>& bytes = image.bytes;
    bytes.assign(static_cast<size_t>(total), 0);
    PutWord(bytes, 0, 0x55AA);
    PutWord(bytes, 2, static_cast<unsigned>(total));
    PutWord(bytes, 4, static_cast<unsigned>(n));
    size_t record = 16 + 2 * n;
    for (size_t i = 0; i < n; ++i) {
      PutWord(bytes, 16 + 2 * i, static_cast<unsigned>(record));
      const std::vector<PackedEvent>& events = macros[i];
      PutWord(bytes, record, static_cast<unsigned>(events.size()));
      size_t at = record + 4;
      for (const PackedEvent& event : events) {
        std::copy(std::begin(event.bytes), std::end(event.bytes),
                  bytes.begin() + static_cast<long>(at));
        at += 4;
      }
      record = at;
    }
  } catch (const std::bad_alloc&) {
    image.result = -1;
    image.bytes.clear();
  }
  return image;
}

std::vector<uint8_t> BuildCustomColorPage(const std::vector<LedColor>& frame,
                                          const std::map<int, int>& keyToLed, bool scaled,
                                          int slotLimit) {
  std::vector<uint8_t> page(kCustomPageBytes, 0);
  const int limit = std::min(slotLimit, static_cast<int>(kCustomPageBytes / 3));
  for (const auto& [key, slot] : keyToLed) {
    if (slot == kNoPosition || slot < 0 || slot >= limit) continue;
    if (key < 0 || static_cast<size_t>(key) >= frame.size()) continue;
    const LedColor& c = frame[static_cast<size_t>(key)];
    const size_t at = static_cast<size_t>(slot) * 3;
    if (scaled) {
      page[at] = static_cast<uint8_t>((c.red * c.alpha) >> 8);
      page[at + 1] = static_cast<uint8_t>((c.green * c.alpha) >> 8);
      page[at + 2] = static_cast<uint8_t>((c.blue * c.alpha) >> 8);
    } else {
      page[at] = c.red;
      page[at + 1] = c.green;
      page[at + 2] = c.blue;
    }
  }
  page.resize(std::min(keyToLed.size() * 3, kCustomPageBytes));
  return page;
}

std::vector<uint8_t> BuildStreamFrame(const std::vector<LedColor>& frame) {
  std::vector<uint8_t> bytes(kKeyBlockBytes, 0);
  const size_t fits = std::min(frame.size(), kKeyBlockBytes / 3);
  for (size_t i = 0; i < fits; ++i) {
    if (i == static_cast<size_t>(kNoLed)) continue;
    const LedColor& c = frame[i];
    bytes[3 * i] = static_cast<uint8_t>((c.red * c.alpha) >> 8);
    bytes[3 * i + 1] = static_cast<uint8_t>((c.green * c.alpha) >> 8);
    bytes[3 * i + 2] = static_cast<uint8_t>((c.blue * c.alpha) >> 8);
  }
  bytes.resize(std::min(frame.size() * 3, kKeyBlockBytes));
  return bytes;
}

}  // namespace orvik::devices
