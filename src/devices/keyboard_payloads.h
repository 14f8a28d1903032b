// What the keyboard sends and reads, as bytes: the 26-byte settings block
// of a profile, the key maps found from the keyboard's key block and the
// custom colour page. No I/O; tested with exact bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "devices/device_payloads.h"
#include "devices/lighting_state.h"
#include "settings/profile_records.h"

namespace orvik::devices {

using settings::KeyboardSystemRecord;

inline constexpr size_t kSettingsBlockSize = 26;  // bytes moved per settings transfer
inline constexpr int kSettingsStride = 25;        // profile p's block is at p x 25
inline constexpr size_t kCustomPageBytes = 512;

using SettingsBlock = std::array<uint8_t, kSettingsBlockSize>;

// Where each setting lies in a profile's settings block. Bytes not named
// here are 0 in what the program writes.
namespace settings_field {
inline constexpr size_t kActiveProfile = 0;  // profile 0's block only
inline constexpr size_t kMode = 1;           // light effect mode
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kSpeed = 3;  // 0..4, counted the other way round
inline constexpr size_t kDirection = 4;
inline constexpr size_t kMultiColor = 5;  // colourful (1) or single colour (0)
inline constexpr size_t kRed = 6;
inline constexpr size_t kGreen = 7;
inline constexpr size_t kBlue = 8;
inline constexpr size_t kColorPreset = 18;
inline constexpr size_t kWFlag = 19;
inline constexpr size_t kSixKeyFlag = 20;
inline constexpr size_t kWinKeyLock = 21;
inline constexpr size_t kPollingRate = 22;
inline constexpr size_t kCustomGroup = 25;
}  // namespace settings_field
static_assert(settings_field::kCustomGroup < kSettingsBlockSize);

// Where each setting lies in KeyboardSettings: bytes 0..8 as in the
// settings block, speed as in the profile (not inverted).
namespace keyboard_setting {
inline constexpr size_t kActiveProfile = settings_field::kActiveProfile;
inline constexpr size_t kMode = settings_field::kMode;
inline constexpr size_t kBrightness = settings_field::kBrightness;
inline constexpr size_t kSpeed = settings_field::kSpeed;
inline constexpr size_t kDirection = settings_field::kDirection;
inline constexpr size_t kMultiColor = settings_field::kMultiColor;
inline constexpr size_t kRed = settings_field::kRed;
inline constexpr size_t kGreen = settings_field::kGreen;
inline constexpr size_t kBlue = settings_field::kBlue;
inline constexpr size_t kColorPreset = 21;
inline constexpr size_t kCustomGroup = 22;
inline constexpr size_t kCount = 23;
}  // namespace keyboard_setting

// The keyboard object's current settings, indexed by keyboard_setting.
using KeyboardSettings = std::array<uint8_t, keyboard_setting::kCount>;

// The block written for a profile: value at kActiveProfile, mode (25 or
// more as 0), brightness, 4 - speed (a speed above 4 counts as 4),
// direction, colour mode, RGB, colour preset, W flag, six-key flag,
// Windows-key lock, polling rate, custom group; everything else 0.
SettingsBlock BuildSettingsBlock(uint8_t value, const LightInfoRecord& info,
                                 const KeyboardSystemRecord& system);

// Takes over a block read from the keyboard into the object's settings, its
// lighting record and its system record: mode, brightness, speed (stored
// inverted on the keyboard), colour mode and colour, custom group and colour
// preset; the W, six-key and Windows-key flags. A speed byte above 4 reads
// as speed 0. The direction and the polling rate stay as they were. Returns
// true when the effect mode (the one the lighting thread plays) changed.
bool TakeOverSettingsBlock(const SettingsBlock& block, KeyboardSettings& settings,
                           LightInfoRecord& info, KeyboardSystemRecord& system);

// Key index -> key position and key index -> LED slot. A key learnt
// before (learnt: key index -> position) keeps that position; any other key
// is found by looking for its factory assignment in the keyboard's key block
// (first match wins) among the positions no learnt key stands on. keyCount
// is the device information's key count; positions beyond keyCount (or
// beyond the 512-byte block) are never used. Keys below keyCount start as
// 255 in both maps; a key found gets its position, and a key below keyCount
// with a position gets its LED slot.
struct KeyMaps {
  std::map<int, int> keyToPosition;
  std::map<int, int> keyToLed;
};
KeyMaps BuildKeyMaps(const std::array<uint8_t, kKeyBlockBytes>& keyBlock,
                     const std::array<uint8_t, kKeyBlockBytes>& ledSlots, int keyCount,
                     const std::map<int, int>& learnt = {});

// A key's position is where the keyboard's matrix has it, whatever the key
// is assigned now; it can only be told from the key's factory assignment
// while that still stands there. Adds to learnt every key not in it yet
// whose factory assignment stands at exactly one position of the block that
// no learnt key stands on, and that no other key found. Keys whose factory
// assignment is the blank 0x20/0/0 (positions without a key) are never
// learnt. A key whose factory assignment stands twice (another key was
// given it) stays unlearnt; only a factory assignment moved away from its
// own key (keys swapped) is learnt at the wrong place, which matching the
// block alone does too. Returns whether any key was added.
bool LearnKeyPositions(const std::array<uint8_t, kKeyBlockBytes>& keyBlock, int keyCount,
                       std::map<int, int>& learnt);

// The custom colour page: 3 bytes R, G, B per LED slot, key i's colour at
// slot keyToLed[i]. Length = entries of keyToLed x 3 (at most 512). scaled:
// every component x level >> 8. Slots not below slotLimit (and 255) are
// skipped; a limit above the 170 slots of the page counts as 170, so nothing
// is written past the page. Keys outside the frame are skipped.
std::vector<uint8_t> BuildCustomColorPage(const std::vector<LedColor>& frame,
                                          const std::map<int, int>& keyToLed, bool scaled,
                                          int slotLimit);

}  // namespace orvik::devices
