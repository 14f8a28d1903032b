#include "devices/keyboard_payloads.h"

#include <algorithm>

#include "devices/keyboard_key_table.h"

namespace orvik::devices {
namespace {

uint8_t Low(unsigned value) {
  return static_cast<uint8_t>(value & 0xFF);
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
  const int count = ClampKeyPositions(keyCount);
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
  const int count = ClampKeyPositions(keyCount);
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

}  // namespace orvik::devices
