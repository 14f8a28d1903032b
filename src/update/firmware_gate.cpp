/*
 * Holds one minimum firmware version and one updater file name for each of seven products; a
 * lookup walks the table and takes the first match.
 */
#include "update/firmware_gate.h"

#include <array>

#include "hid/device_ids.h"

namespace orvik::update {
namespace {

constexpr std::array<FirmwareRequirement, 7> kRequirements = {{
    {hid::KEYBOARD_PID_B1, 0x0103, "US.exe"},
    {hid::KEYBOARD_PID_B2, 0x0101, "黑色布丁.exe"},
    {hid::KEYBOARD_PID_B3, 0x0101, "白色布丁.exe"},
    {hid::KEYBOARD_PID_B4, 0x0101, "德文.exe"},
    {hid::KEYBOARD_PID_B5, 0x0101, "捷克文.exe"},
    {hid::KEYBOARD_PID_B6, 0x0101, "北欧文.exe"},
    {hid::KEYBOARD_PID_B7, 0x0101, "匈牙利文.exe"},
}};

}  // namespace

const FirmwareRequirement* FirmwareRequirementFor(uint16_t productId) {
  for (const FirmwareRequirement& r : kRequirements) {
    if (r.productId == productId) return &r;
  }
  return nullptr;
}

bool FirmwareTooOld(uint16_t productId, int version) {
  const FirmwareRequirement* r = FirmwareRequirementFor(productId);
  // With a minimum of 0x0101, version 0x0100 must update and 0x0101 need not; an unknown product
  // gives false.
  return r != nullptr && version < r->minimumVersion;
}

}  // namespace orvik::update
