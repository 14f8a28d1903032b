// The keyboard's lighting engine: the on-screen keyboard shows what the
// keyboard's own firmware does with the chosen mode, speed, brightness,
// direction and colours. It keeps what the keyboard's effects need beyond
// the shared lighting state (bit planes over the key matrix, per-key press
// states, held keys and phases), steps every effect mode into the frame of
// a LightingState it does not own and lights keys on key events. The
// custom effect list and the per-key light records are every device's
// (lighting_player.h); the engine hands the list's modes to the player.
//
// Threading: none of its own. The keyboard driver calls every operation
// with its lighting lock held; the frame entries it writes are atomics that
// the UI thread reads.
//
// Bad input never reads outside a table: LED indexes of 126 or 255 in the
// tables, keys outside 0..125, brightness and speed bytes above 4 and
// counters left at any value by another effect are all taken care of.
#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/keyboard_effects.h"
#include "devices/lighting_modes.h"
#include "devices/lighting_player.h"
#include "devices/lighting_state.h"
#include "devices/lighting_tables.h"

namespace orvik::devices {

// The kinds of a key event from the keyboard.
inline constexpr int kKeyPress = 1;
inline constexpr int kKeyRelease = 2;

inline constexpr int kPlaneCount = 4;

// Whether the mode plays the custom effect list (0, 19, 21, 28, above 30).
bool IsEffectListMode(uint8_t mode);

// Custom colour group `group` of a keyboard profile's settings object
// (profileSettings: "CustomLightMode" / "LightColorInfo"), count colours
// long (at most the profile's limit of LEDs). Entries that
// are missing or damaged (not an object, a colour byte missing or not a
// number 0..255) are black at level 0; a group that is missing, of the
// wrong type or outside the profile's limits is all black. problem names
// what was wrong, or is empty.
struct CustomGroupColours {
  std::vector<LedColor> colours;
  std::string problem;
};
CustomGroupColours ReadCustomGroup(const Json::Value& profileSettings, int group, int count);

// The random numbers of the effects (a 32-bit xorshift): the engine's own,
// so that a test can replay them.
uint32_t NextRandom(uint32_t& state);

class KeyboardEngine {
 public:
  explicit KeyboardEngine(LightingState& lighting);
  KeyboardEngine(const KeyboardEngine&) = delete;
  KeyboardEngine& operator=(const KeyboardEngine&) = delete;

  // ---- Passes of the lighting thread ----
  // One pass (every kLightingTickMs): the mode's step once `ticks` reaches
  // its threshold at the speed, or, on every pass in the modes that play
  // one, the custom effect list with the driver's player (effectCount and
  // effectPosition are the driver's; the blink item blinks at `speed`).
  void Pass(uint8_t mode, uint8_t speed, const LightInfoRecord& info, EffectListPlayer& player,
            const std::vector<settings::LedEffectStep>& effects, int effectCount,
            int& effectPosition, uint32_t nowMs);
  // The step of one mode, once. The player's modes (and unknown ones) turn
  // every key off here: the player plays them.
  void RunStep(uint8_t mode, const LightInfoRecord& info, uint32_t nowMs);

  // ---- Starting an effect ----
  // stepCounter, planeTick, rowMarker, ticks, hues, phases, levels, press
  // and held states and the planes to zero.
  void ResetEffect();
  // After a mode change: ResetEffect, every key dark (a mode that lights
  // only some keys must not leave the others showing the old effect), then
  // the mode's own start (Static ClearRowMarker, CentreWaves SeedCentre,
  // RandomBreathing StartLevels, CornerWaves SeedCorner, PhaseBreathing
  // StartPhases, every other mode SpreadHues). The Custom mode's colours are
  // the driver's to load afterwards.
  void StartMode(uint8_t mode);
  void ClearRowMarker();
  // Hues 33, 66, ... a key, taken back by 192 when above it (key 63 gets
  // 192, which the wheel's tail shows as entry 0).
  void SpreadHues();
  void SeedCentre();
  void SeedCorner();
  void StartLevels();
  void StartPhases();

  // ---- Bit planes ----
  // Every set cell of any plane (rows 0..5): level 255 and, with
  // MultiColor, a random hue.
  void LightPlaneCells(const LightInfoRecord& info);
  // Plane 1 up-left, 2 up-right, 3 down-right, 4 down-left, one cell.
  void SpreadPlanes();
  // Planes 1 and 3 cleared, 4 one column left, 2 one column right.
  void SlidePlanes();

  // ---- Key events ----
  // A key event of the keyboard for the reactive effect of the mode
  // (PressLight, PressPlanes in ReactiveRipple and ReactiveSingle,
  // PressRipple; other modes ignore it). Keys outside 0..125 and unknown
  // kinds are ignored.
  void ReactiveKey(uint8_t mode, int key, int kind);
  void PressLight(int key, int kind);
  void PressPlanes(int key, int kind);
  void PressRipple(int key, int kind);
  // Whether a cell of the ripple's neighbourhood around (column, row), or
  // the cell itself, holds a held key other than key.
  bool NearHeldKey(int column, int row, int key) const;

  // ---- The steps of the keyboard's own modes (KeyboardMode) ----
  void StepFineColumnWave(const LightInfoRecord& info);
  void StepPathWave(const LightInfoRecord& info);
  void StepBreathing(const LightInfoRecord& info);  // by column
  void StepStatic(const LightInfoRecord& info);     // by ring
  void StepPressFade(const LightInfoRecord& info);  // PressLight and PressRipple
  void StepReactiveRipple(const LightInfoRecord& info);
  void StepReactiveSingle(const LightInfoRecord& info);
  void StepSparkle(const LightInfoRecord& info);
  void StepCentreWaves(const LightInfoRecord& info);
  void StepShow(const LightInfoRecord& info);
  void StepRandomBreathing(const LightInfoRecord& info);
  void StepCornerWaves(const LightInfoRecord& info);
  void StepPresetColor(const LightInfoRecord& info);
  void StepRings(const LightInfoRecord& info);
  void StepSnake(const LightInfoRecord& info);
  void StepLines(const LightInfoRecord& info);
  void StepPhaseBreathing(const LightInfoRecord& info);

  // ---- State (the driver's lighting lock) ----
  int ticks = 0;  // passes since the mode's last step
  uint8_t planeTick = 0;
  // Byte c of a plane is matrix column c, bit r row r (bits 6 and 7 lie
  // below the keyboard).
  std::array<std::array<uint8_t, kMatrixColumns>, kPlaneCount> planes{};
  std::array<uint8_t, kMaxLevelLeds> pressState{};  // 0 idle, 1 rising, 2 falling
  std::array<uint8_t, kMaxLevelLeds> phase{};
  std::array<uint8_t, kMaxLevelLeds> heldState{};
  uint32_t randomState = 0x2545F491u;

 private:
  uint32_t Random();
  // colour(h): wheel entry h with MultiColor, else the single colour.
  Rgb Colour(const LightInfoRecord& info, uint8_t hue) const;
  // LED k in colour(hue[k]) at scale x levels[k] >> 8.
  void LevelColour(const LightInfoRecord& info, int led);
  void FadeAndColourAll(const LightInfoRecord& info, int mode);
  void FadeAndColourPath(const LightInfoRecord& info, int mode);
  // Level 255 and, with MultiColor, a random hue.
  void LightLed(const LightInfoRecord& info, uint8_t led);
  uint8_t PlaneColumn(int column) const;
  void SetPlaneBit(int column, int bit);
  // One step of the per-key breathing of RandomBreathing and PhaseBreathing.
  void BreatheOnPath(const LightInfoRecord& info, std::array<uint8_t, kMaxLevelLeds>& index,
                     int step);
  void RaiseCell(int column, int row, int by);
  void DropCell(int column, int row, int by, int key);

  LightingState& lighting_;
};

}  // namespace orvik::devices
