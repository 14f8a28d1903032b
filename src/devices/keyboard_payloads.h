// What the keyboard object sends and reads, as bytes: the 26-byte settings
// block of a profile, the key maps found from the keyboard's key block, the
// patched key block, the macro image, the custom colour page and the
// live-light frame. No I/O except reading the macro files; tested with exact
// bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "devices/lighting_state.h"
#include "settings/profile_records.h"

namespace orvik::devices {

using settings::KeyboardSystemRecord;
using settings::KeyRecord;

inline constexpr size_t kSettingsBlockSize = 26;  // bytes moved per settings transfer
inline constexpr int kSettingsStride = 25;        // profile p's block is at p x 25
inline constexpr size_t kKeyBlockBytes = 512;     // key block and LED map buffers
inline constexpr int kNoPosition = 255;           // "no key position / no LED slot"
inline constexpr size_t kCustomPageBytes = 512;

using SettingsBlock = std::array<uint8_t, kSettingsBlockSize>;
// The keyboard object's current settings: 0 active profile, 1 effect mode,
// 2 brightness, 3 speed (as in the profile), 4 direction, 5 colour mode,
// 6..8 red, green, blue, 21 colour preset, 22 custom group.
using KeyboardSettings = std::array<uint8_t, 23>;

// The block written for a profile: byte 0 = value, mode (25 or more as 0),
// brightness, 4 - speed (a speed above 4 counts as 4), direction, colour
// mode, RGB, colour preset at 18, W flag 19, six-key flag 20, Windows-key
// lock 21, polling rate 22, custom group 25; everything else 0.
SettingsBlock BuildSettingsBlock(uint8_t value, const LightInfoRecord& info,
                                 const KeyboardSystemRecord& system);

// Takes over a block read from the keyboard into the object's settings, its
// lighting record and its system record: mode, brightness, speed (stored
// inverted on the keyboard), colour mode and colour, custom group (block 25)
// and colour preset (block 18); the key flags from 19..21. A speed byte
// above 4 reads as speed 0. The direction and the polling rate stay as they
// were. Returns true when the effect mode (settings byte 1, the one the
// lighting thread plays) changed.
bool TakeOverSettingsBlock(const SettingsBlock& block, KeyboardSettings& settings,
                           LightInfoRecord& info, KeyboardSystemRecord& system);

// Key index -> key position and key index -> LED slot, found by looking for
// each key's factory assignment in the keyboard's key block (first match
// wins). keyCount is byte 5 of the device information; positions beyond
// keyCount (or beyond the 512-byte block) are never used. Keys below
// keyCount start as 255 in both maps; a key found gets its position, and a
// key below keyCount with a position gets its LED slot.
struct KeyMaps {
  std::map<int, int> keyToPosition;
  std::map<int, int> keyToLed;
};
KeyMaps BuildKeyMaps(const std::array<uint8_t, kKeyBlockBytes>& keyBlock,
                     const std::array<uint8_t, kKeyBlockBytes>& ledSlots, int keyCount);

// The key block to write: the first keyCount x 3 bytes of the block read at
// connection (keys the program does not know keep the keyboard's own
// assignment), with every mapped key's current assignment written at its
// position. keyCount is clamped to what the 512-byte block holds; keys
// without a record or with position 255 are skipped.
std::vector<uint8_t> PatchKeyBlock(const std::array<uint8_t, kKeyBlockBytes>& keyBlock,
                                   int keyCount, const std::map<int, int>& keyToPosition,
                                   const std::vector<KeyRecord>& records);

// The macro image of a data folder: "macro.config" lists the macros
// ("MacroInfo"[i]."Guid"), each macro file Guid + ".mac" holds "Events".
// Every file is read once, so what is counted is what is packed. A macro
// whose file is missing, not JSON or named outside the folder has no events
// (its record is the 4-byte head); elements of "Events" that are not objects
// are left out. result: 0 with an image to send; 0 with an empty image when
// there is nothing to send (no list, not JSON, no macros); -1 when memory for
// the image runs out; n > 0 when the image does not fit: larger than capacity
// or than the 16-bit length field, n = ((total - limit) >> 2) + 1 with
// limit = min(capacity, 0xFFFF).
struct MacroImage {
  int result = 0;
  std::vector<uint8_t> bytes;
};
MacroImage BuildMacroImage(const std::filesystem::path& dataFolder, uint32_t capacity);

// The custom colour page: 3 bytes R, G, B per LED slot, key i's colour at
// slot keyToLed[i]. Length = entries of keyToLed x 3 (at most 512). scaled:
// every component x level >> 8. Slots not below slotLimit (and 255) are
// skipped; a limit above the 170 slots of the page counts as 170, so nothing
// is written past the page. Keys outside the frame are skipped.
std::vector<uint8_t> BuildCustomColorPage(const std::vector<LedColor>& frame,
                                          const std::map<int, int>& keyToLed, bool scaled,
                                          int slotLimit);

// The live-light frame: (R, G, B) x level >> 8 of LED i at bytes 3i..3i+2 of
// a zeroed 512-byte buffer, LED 126 left out; LEDs that would not fit are
// left out. Returns the first min(ledCount x 3, 512) bytes.
std::vector<uint8_t> BuildStreamFrame(const std::vector<LedColor>& frame);

}  // namespace orvik::devices
