// Bytes every device kind sends, built without I/O and tested with exact
// bytes: the key block with the profile's assignments patched in, the image
// of event records (macros, recoil patterns) sent to a device's memory, and
// the live-light frame.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "devices/lighting_state.h"
#include "settings/macro_store.h"
#include "settings/profile_records.h"

namespace orvik::devices {

using settings::KeyRecord;

inline constexpr size_t kKeyBlockBytes = 512;  // key block and LED map buffers
inline constexpr int kNoPosition = 255;        // the keyboard's "no key position / no LED slot"
// Key positions the 512-byte key block can hold (3 bytes each), and a key
// count held to them (0 .. kMaxKeyPositions).
inline constexpr int kMaxKeyPositions = static_cast<int>(kKeyBlockBytes / 3);
int ClampKeyPositions(int keyCount);

// The key block to write: the first keyCount x 3 bytes of the block read at
// connection (keys the program does not know keep the device's own
// assignment), with every mapped key's current assignment written at its
// position. keyCount is clamped to what the 512-byte block holds; keys
// without a record or at noPosition (the device's "no position") are
// skipped.
std::vector<uint8_t> PatchKeyBlock(const std::array<uint8_t, kKeyBlockBytes>& keyBlock,
                                   int keyCount, const std::map<int, int>& keyToPosition,
                                   const std::vector<KeyRecord>& records,
                                   int noPosition = kNoPosition);

// The image of event records a device keeps in its memory (the macros, the
// recoil patterns): a 16-byte header (0x55AA, total length, record count,
// the rest 0), one 16-bit offset per record, then each record: its event
// count, two bytes 0, and its events of 4 bytes each (delay as 16 bits, the
// nearer end of 0..65535; type in the low 7 bits with 0x80 for a press;
// the low byte of the button). Words are little-endian.
struct EventImage {
  // 0: bytes is the image (empty when there are no records); -1: no memory
  // for it; n > 0: it does not fit (larger than the capacity or than the
  // 16-bit length field), n = ((total - limit) >> 2) + 1 with
  // limit = min(capacity, 0xFFFF).
  int result = 0;
  std::vector<uint8_t> bytes;
};
// The records as read from their files, one list of events per record.
using EventRecords = std::vector<std::vector<settings::MacroEvent>>;
// The most the 16-bit fields can describe: the capacity of an image the
// device takes without a capacity of its own (the recoil patterns).
inline constexpr uint32_t kEventImageFieldLimit = 0xFFFF;
EventImage LayOutEventImage(const EventRecords& records, uint32_t capacity);

// The live-light frame: (R, G, B) x level >> 8 of LED i at bytes 3i..3i+2 of
// a zeroed 512-byte buffer, LED 126 left out; LEDs that would not fit are
// left out. Returns the first min(ledCount x 3, 512) bytes.
std::vector<uint8_t> BuildStreamFrame(const std::vector<LedColor>& frame);

}  // namespace orvik::devices
