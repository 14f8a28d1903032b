// The firmware gate: a keyboard whose firmware is older than its model's
// minimum must be brought up to date by the model's updater program, which
// lives in the program's "Update" folder, before the program goes on.
#pragma once

#include <cstdint>
#include <string>

namespace orvik::update {

struct FirmwareRequirement {
  uint16_t productId = 0;
  int minimumVersion = 0;    // accepted from this device version on
  const char* updater = "";  // the updater program's file name
};

// The requirement of a product; null for a product without one.
const FirmwareRequirement* FirmwareRequirementFor(uint16_t productId);

// Whether a keyboard of that product with that version must be updated
// first (signed comparison; products without a requirement never must).
bool FirmwareTooOld(uint16_t productId, int version);

// The argument the updaters are started with from the gate.
inline constexpr char kUpdaterGateArgument[] = "On the upgrade";

}  // namespace orvik::update
