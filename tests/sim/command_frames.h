// Command reports as a host builds them, for the emulated devices' tests:
// report id 4, checksum of bytes 3..63 in bytes 1-2, command, length,
// offset, payload from byte 8.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace orvik::sim::testing {

using Frame = std::array<uint8_t, 64>;

inline uint16_t SumOf(const Frame& f) {
  unsigned sum = 0;
  for (size_t i = 3; i < f.size(); ++i) sum += f[i];
  return static_cast<uint16_t>(sum);
}

inline Frame Request(uint8_t command, size_t length = 0, size_t offset = 0,
                     const std::vector<uint8_t>& payload = {}) {
  Frame f{};
  f[0] = 0x04;
  f[3] = command;
  f[4] = static_cast<uint8_t>(length);
  f[5] = static_cast<uint8_t>(offset & 0xFF);
  f[6] = static_cast<uint8_t>(offset >> 8);
  std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 56), f.begin() + 8);
  const uint16_t sum = SumOf(f);
  f[1] = static_cast<uint8_t>(sum & 0xFF);
  f[2] = static_cast<uint8_t>(sum >> 8);
  return f;
}

}  // namespace orvik::sim::testing
