// The lighting that every device kind plays on its own LEDs, whatever their
// number: the custom effect list (profile "CustomLightEffect") and the
// per-LED light records (profile "LightList", one per key or LED). Both draw
// into the frame of a LightingState they do not own, over the frame's LED
// count.
//
// Threading: none of their own. A driver calls the player with its
// lighting lock held and the per-LED records with its light-list lock held
// too; the frame entries they write are atomics that the UI thread reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/lighting_state.h"

namespace orvik::devices {

// The kinds of a custom effect list's items ("LEDREGMode").
enum class EffectKind : uint8_t { Breathing = 0, Static = 1, Blink = 2, Wave = 4, Spectrum = 5 };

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

// Plays a custom effect list into every LED of the frame.
class EffectListPlayer {
 public:
  explicit EffectListPlayer(LightingState& lighting) : lighting_(lighting) {}
  EffectListPlayer(const EffectListPlayer&) = delete;
  EffectListPlayer& operator=(const EffectListPlayer&) = delete;

  // A list (re)starts: its first item starts now.
  void Start(uint32_t nowMs);
  // One pass (every pass of the lighting thread in the modes that play the
  // list). count and position are the driver's: a count past the list is
  // held to it, a position past the count starts over, and the position
  // moves on as the items' durations pass. An empty list turns every LED
  // off. blinkSpeed: the blink item's period comes from the device's speed
  // setting, not the item's.
  void Play(const std::vector<settings::LedEffectStep>& list, int count, int& position,
            uint8_t blinkSpeed, uint32_t nowMs);

  // Passes since the item's kind last ran, the phase every kind shares, and
  // when the current item started (the driver's lighting lock).
  int passes = 0;
  uint8_t phase = 0;
  uint32_t itemStartMs = 0;

 private:
  LightingState& lighting_;
};

// A per-LED light record (profile "LightList", one per key or LED).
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

// Draws record i over LED i of the frame, for the first kMaxLevelLeds LEDs.
class KeyLightPlayer {
 public:
  explicit KeyLightPlayer(LightingState& lighting) : lighting_(lighting) {}
  KeyLightPlayer(const KeyLightPlayer&) = delete;
  KeyLightPlayer& operator=(const KeyLightPlayer&) = delete;

  // Records loaded anew: every LED's counters start over (phases and colour
  // indexes 0, blink periods and cycle limits from the records' speeds).
  void Load(const std::vector<KeyLightRecord>& records, uint32_t nowMs);
  // Draws every LED's record over the frame (after every pass).
  void Apply(const std::vector<KeyLightRecord>& records, uint32_t nowMs);

  // Each LED's own counters (the driver's light-list lock).
  struct State {
    uint8_t phase = 0;
    uint8_t colourIndex = 0;
    uint8_t blinkOn = 0;
    uint8_t counter = 0;
    uint8_t limit = 0;
    uint32_t blinkPeriodMs = 0;
    uint32_t blinkTick = 0;
  };
  std::array<State, kMaxLevelLeds> states{};

 private:
  LightingState& lighting_;
};

}  // namespace orvik::devices
