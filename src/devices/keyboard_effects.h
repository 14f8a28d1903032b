// The keyboard's own lighting effects, drawn into the live frame of the
// on-screen keyboard. The keyboard runs the same effects in its firmware;
// the page shows what the chosen mode, speed, brightness, direction and
// colours do.
#pragma once

#include <array>
#include <cstdint>

#include "devices/lighting_state.h"

namespace orvik::devices {

// The keyboard as 23 columns x 6 rows of key indexes (= LED indexes); 126
// marks an empty cell. Row 0 is the function-key row.
inline constexpr int kMatrixColumns = 23;
inline constexpr int kMatrixRows = 6;
const std::array<std::array<uint8_t, kMatrixRows>, kMatrixColumns>& KeyMatrix();

// 96 levels rising from 22 to 255 and falling back.
const std::array<uint8_t, 96>& WaveCurve96();

// Mode 1: a wave across the columns, in wheel colours seven entries apart
// (multicolour) or in the single colour rising and falling.
void StepColumnWave(LightingState& state, const LightInfoRecord& info);

// Mode 20 (custom colours): every LED keeps its colour, the user's own per
// key, and takes the brightness's level.
void StepCustom(LightingState& state, const LightInfoRecord& info);

}  // namespace orvik::devices
