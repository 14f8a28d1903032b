// The keyboard's lighting engine: the on-screen keyboard shows what the
// keyboard's own firmware does with the chosen mode, speed, brightness,
// direction and colours. It keeps what the keyboard's effects need beyond
// the shared lighting state (bit planes over the key matrix, per-key press
// states, held keys and phases, the counters of the per-key light records
// and of the effect-list player), steps every effect mode into the frame of
// a LightingState it does not own, lights keys on key events, applies the
// per-key light records and plays custom effect lists.
//
// Threading: none of its own. The keyboard driver calls every operation
// with its lighting lock held (the per-key records with the light-list lock
// too); the frame entries it writes are atomics that the UI thread reads.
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
#include "devices/lighting_state.h"
#include "devices/lighting_tables.h"

namespace orvik::devices {

// The kinds of a key event from the keyboard.
inline constexpr int kKeyPress = 1;
inline constexpr int kKeyRelease = 2;

inline constexpr int kPlaneCount = 4;

// A per-key light record (profile "LightList", one per key).
using KeyLightRecord = std::array<uint8_t, 13>;
namespace key_light {
inline constexpr size_t kKind = 0;  // KeyLightKind
inline constexpr size_t kBrightness = 1;
inline constexpr size_t kSpeed = 2;
inline constexpr size_t kDirection = 3;
inline constexpr size_t kColourMode = 4;  // 1: wheel colours
inline constexpr size_t kRed = 5;
inline constexpr size_t kGreen = 6;
inline constexpr size_t kBlue = 7;
inline constexpr size_t kEnabled = 10;
}  // namespace key_light

enum class KeyLightKind : uint8_t {
  Breathing = 0,
  Static = 1,
  Blink = 2,
  ColourCycle = 3,
  Off = 4
};

// The kinds of a custom effect list's items ("LEDREGMode").
enum class EffectKind : uint8_t { Breathing = 0, Static = 1, Blink = 2, Wave = 4, Spectrum = 5 };

// Whether the mode plays the custom effect list (0, 19, 21, 28, above 30).
bool IsEffectListMode(uint8_t mode);

// The items of a custom effect list that the player can run, in their
// order. An item of a kind the player does not know, or without a positive
// duration (the reader gives 0 for a duration of the wrong type), is left
// out and named in skipped ("item 2 is of kind 3, ..."); the other items
// still play.
struct PlayableEffects {
  std::vector<settings::LedEffectStep> items;
  std::vector<std::string> skipped;
};
PlayableEffects PlayableEffectList(const std::vector<settings::LedEffectStep>& list);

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
  // its threshold at the speed, or the effect-list player on every pass in
  // the modes that play one. effectCount and effectPosition are the
  // driver's (the position moves on as the items' durations pass).
  void Pass(uint8_t mode, uint8_t speed, const LightInfoRecord& info,
            const std::vector<settings::LedEffectStep>& effects, int effectCount,
            int& effectPosition, uint32_t nowMs);
  // The step of one mode, once. The player's modes (and unknown ones) turn
  // every key off here: they are played by PlayEffectList.
  void RunStep(uint8_t mode, const LightInfoRecord& info, uint32_t nowMs);

  // ---- Starting an effect ----
  // stepCounter, planeTick, rowMarker, ticks, hues, phases, levels, press
  // and held states and the planes to zero.
  void ResetEffect();
  // After a mode change: ResetEffect, every key dark (a mode that lights
  // only some keys must not leave the others showing the old effect), then
  // the mode's own start (6 ClearRowMarker, 13 SeedCentre, 15 StartLevels,
  // 16 SeedCorner, 29 StartPhases, every other mode SpreadHues). Mode 20's
  // custom colours are the driver's to load afterwards.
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
  // A key event of the keyboard for the reactive effect of the mode (7
  // PressLight, 8 and 9 PressPlanes, 30 PressRipple; other modes ignore
  // it). Keys outside 0..125 and unknown kinds are ignored.
  void ReactiveKey(uint8_t mode, int key, int kind);
  void PressLight(int key, int kind);
  void PressPlanes(int key, int kind);
  void PressRipple(int key, int kind);
  // Whether a cell of the ripple's neighbourhood around (column, row), or
  // the cell itself, holds a held key other than key.
  bool NearHeldKey(int column, int row, int key) const;

  // ---- The steps, by mode ----
  void StepRowWave(const LightInfoRecord& info);          // 12
  void StepFineColumnWave(const LightInfoRecord& info);   // 2
  void StepPathWave(const LightInfoRecord& info);         // 3
  void StepBreathing(const LightInfoRecord& info);        // 5, by column
  void StepStatic(const LightInfoRecord& info);           // 6, by ring
  void StepPressFade(const LightInfoRecord& info);        // 7 and 30
  void StepReactiveRipple(const LightInfoRecord& info);   // 8
  void StepReactiveSingle(const LightInfoRecord& info);   // 9
  void StepSparkle(const LightInfoRecord& info);          // 10
  void StepHueFlow(const LightInfoRecord& info);          // 11
  void StepCentreWaves(const LightInfoRecord& info);      // 13
  void StepShow(const LightInfoRecord& info);             // 14
  void StepRandomBreathing(const LightInfoRecord& info);  // 15
  void StepCornerWaves(const LightInfoRecord& info);      // 16
  void StepPresetColor(const LightInfoRecord& info);      // 17
  void StepRings(const LightInfoRecord& info);            // 18
  void StepSnake(const LightInfoRecord& info);            // 26
  void StepLines(const LightInfoRecord& info);            // 27
  void StepPhaseBreathing(const LightInfoRecord& info);   // 29

  // ---- Per-key light records ----
  // Records loaded anew: every key's counters start over (phases and colour
  // indexes 0, blink periods and cycle limits from the records' speeds).
  void LoadKeyLights(const std::vector<KeyLightRecord>& records, uint32_t nowMs);
  // Draws every key's record over the frame (after every pass).
  void ApplyKeyLights(const std::vector<KeyLightRecord>& records, uint32_t nowMs);

  // ---- Custom effect list ----
  // A list (re)starts: its first item starts now.
  void StartEffectList(uint32_t nowMs);
  // One pass of the player; an empty list turns every key off.
  // keyboardSpeed: the blink item's period comes from the keyboard's speed.
  void PlayEffectList(const std::vector<settings::LedEffectStep>& list, int count, int& position,
                      uint8_t keyboardSpeed, uint32_t nowMs);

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

  // The per-key records' own counters.
  struct KeyLightState {
    uint8_t phase = 0;
    uint8_t colourIndex = 0;
    uint8_t blinkOn = 0;
    uint8_t counter = 0;
    uint8_t limit = 0;
    uint32_t blinkPeriodMs = 0;
    uint32_t blinkTick = 0;
  };
  std::array<KeyLightState, kMaxLevelLeds> keyLightStates{};

  // The player's counters: passes since the item's kind last ran, the phase
  // every kind shares, and when the current item started.
  int playerPasses = 0;
  uint8_t playerPhase = 0;
  uint32_t itemStartMs = 0;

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
  // One step of a per-key breathing of modes 15 and 29.
  void BreatheOnPath(const LightInfoRecord& info, std::array<uint8_t, kMaxLevelLeds>& index,
                     int step);
  void RaiseCell(int column, int row, int by);
  void DropCell(int column, int row, int by, int key);

  LightingState& lighting_;
};

}  // namespace orvik::devices
