// The keyboard's fixed key indexes 0..125 and the assignment each key has
// from the factory. The keyboard reports its own key positions; a key is found
// on it by comparing this default assignment with the keyboard's key block.
#pragma once

#include <array>
#include <cstdint>

namespace orvik::devices {

struct KeyAssignment {
  uint8_t type = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  friend bool operator==(const KeyAssignment&, const KeyAssignment&) = default;
};
static_assert(sizeof(KeyAssignment) == 3);

inline constexpr int kKeyboardKeyCount = 126;

// Default assignment of every key index (type 0x20 = keyboard usage: p1 the
// modifier bits, p2 the HID usage).
const std::array<KeyAssignment, kKeyboardKeyCount>& DefaultKeyTable();

}  // namespace orvik::devices
