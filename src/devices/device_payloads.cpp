/*
 * Builds the bytes sent to a device with no I/O: the key block with the profile's assignments
 * patched in, the image of macro or recoil event records, and the live-light frame. The local
 * helpers Low and PutWord write bytes and little-endian words, and PackEvent turns one macro event
 * into the 4 bytes LayOutEventImage copies into each record.
 */
#include "devices/device_payloads.h"

#include <algorithm>
#include <climits>
#include <new>

namespace orvik::devices {
namespace {

uint8_t Low(unsigned value) {
  return static_cast<uint8_t>(value & 0xFF);
}

// Writes the low 16 bits little-endian: 0x55AA becomes AA 55. Both at and at + 1 must already lie
// inside bytes, since operator[] does not check.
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
  // The type keeps 7 bits so the top bit of the same byte can carry the press flag.
  const auto type = static_cast<unsigned>(event.type) & 0x7F;
  const auto button = static_cast<unsigned>(event.button);
  // Example: delay 300 (0x012C), type 1, down, button 2 packs to 2C 01 81 02.
  return {{Low(delay), Low(delay >> 8u), Low(type | (event.down ? 0x80u : 0u)), Low(button)}};
}

}  // namespace

int ClampKeyPositions(int keyCount) {
  return std::clamp(keyCount, 0, kMaxKeyPositions);
}

std::vector<uint8_t> PatchKeyBlock(const std::array<uint8_t, kKeyBlockBytes>& keyBlock,
                                   int keyCount, const std::map<int, int>& keyToPosition,
                                   const std::vector<KeyRecord>& records, int noPosition) {
  const int count = ClampKeyPositions(keyCount);
  // count is at most 170, so count x 3 (510) stays inside the 512-byte block. Keys missing from
  // the map keep the bytes the device reported.
  std::vector<uint8_t> block(keyBlock.begin(), keyBlock.begin() + count * 3);
  for (const auto& [key, pos] : keyToPosition) {
    // The keyboard may report fewer positions now than when the maps were
    // built; a position outside this block is not written.
    if (pos == noPosition || pos < 0 || pos >= count) continue;
    // key indexes records, so a key without a record is skipped rather than read past the end.
    if (key < 0 || static_cast<size_t>(key) >= records.size()) continue;
    const settings::KeyAssignmentEntry& current = records[static_cast<size_t>(key)].current;
    const size_t at = static_cast<size_t>(pos) * 3;
    block[at] = current.type;
    block[at + 1] = current.p1;
    block[at + 2] = current.p2;
  }
  return block;
}

EventImage LayOutEventImage(const EventRecords& records, uint32_t capacity) {
  EventImage image;
  const size_t n = records.size();
  if (n == 0) return image;
  try {
    // Each record costs 6 bytes before its events: a 2-byte offset plus a count word and two zero
    // bytes. Two records of 3 and 1 events give 16 + 12 + 16 = 44.
    uint64_t total = 16 + 6 * static_cast<uint64_t>(n);
    for (const auto& events : records) total += 4 * static_cast<uint64_t>(events.size());

    // Lengths, counts and offsets are 16-bit fields: an image beyond 64 KiB
    // would describe itself wrongly, so it does not fit either.
    const uint64_t limit = std::min<uint64_t>(capacity, kEventImageFieldLimit);
    if (total > limit) {
      // The shortfall in 4-byte events, plus one so the result is never 0. Total 70000 against
      // limit 65535 gives (4465 >> 2) + 1 = 1117.
      const uint64_t over = ((total - limit) >> 2) + 1;
      image.result = static_cast<int>(std::min<uint64_t>(over, INT_MAX));
      return image;
    }

    std::vector<uint8_t>& bytes = image.bytes;
    // Zero-filling leaves header bytes 6..15 and the two bytes after each count at 0 without
    // writing them.
    bytes.assign(static_cast<size_t>(total), 0);
    PutWord(bytes, 0, 0x55AA);
    PutWord(bytes, 2, static_cast<unsigned>(total));
    PutWord(bytes, 4, static_cast<unsigned>(n));
    // The first record starts after the offset table. With two records it starts at 20.
    size_t record = 16 + 2 * n;
    for (size_t i = 0; i < n; ++i) {
      PutWord(bytes, 16 + 2 * i, static_cast<unsigned>(record));
      const std::vector<settings::MacroEvent>& events = records[i];
      PutWord(bytes, record, static_cast<unsigned>(events.size()));
      size_t at = record + 4;
      for (const settings::MacroEvent& event : events) {
        const PackedEvent packed = PackEvent(event);
        std::copy(std::begin(packed.bytes), std::end(packed.bytes),
                  bytes.begin() + static_cast<long>(at));
        at += 4;
      }
      // The next record begins right after the last event of this one.
      record = at;
    }
  } catch (const std::bad_alloc&) {
    // On bad_alloc nothing partial is returned: only the -1 result and an empty image remain.
    image.result = -1;
    image.bytes.clear();
  }
  return image;
}

std::vector<uint8_t> BuildStreamFrame(const std::vector<LedColor>& frame) {
  std::vector<uint8_t> bytes(kKeyBlockBytes, 0);
  // At most 170 LEDs fit in 512 bytes, and extra colours are ignored.
  const size_t fits = std::min(frame.size(), kKeyBlockBytes / 3);
  for (size_t i = 0; i < fits; ++i) {
    // The kNoLed slot stays zero whatever colour the frame gives it.
    if (i == static_cast<size_t>(kNoLed)) continue;
    const LedColor& c = frame[i];
    // Each channel is scaled by alpha: red 200 with alpha 128 gives (25600 >> 8) = 100.
    bytes[3 * i] = static_cast<uint8_t>((c.red * c.alpha) >> 8);
    bytes[3 * i + 1] = static_cast<uint8_t>((c.green * c.alpha) >> 8);
    bytes[3 * i + 2] = static_cast<uint8_t>((c.blue * c.alpha) >> 8);
  }
  // The frame is cut to three bytes per LED, so an empty frame returns no bytes.
  bytes.resize(std::min(frame.size() * 3, kKeyBlockBytes));
  return bytes;
}

}  // namespace orvik::devices
