// Runs every getter and setter a device object calls on a loaded profile,
// feeding each setter what its getter gave. Shared by the malformed-file
// tests and the fuzzer.
#pragma once

#include <filesystem>

#include "settings/de6533_profile_data.h"
#include "settings/keyboard_profile_data.h"
#include "settings/mouse_profile_data.h"

namespace orvik::settings::testing {

inline void ExerciseCommon(CBasicProfiledata& p, const std::filesystem::path& lightConfig) {
  p.SetLightInfo(p.GetLightInfo());
  (void)p.GetLightList();
  p.SetKeyList(p.GetKeyList());
  (void)p.LoadLightConfig(lightConfig);
  (void)p.GetCustomLightEffect();
}

// ledCount: LEDs per custom colour group (the keyboard's 126; fewer keeps a
// fuzzer fast).
inline void Exercise(CKeyboardProfiledata& p, const std::filesystem::path& lightConfig,
                     int ledCount = 126) {
  ExerciseCommon(p, lightConfig);
  p.SetSystemRecord(p.GetSystemRecord());
  for (int group = 0; group < 5; ++group) {
    p.SetCustomColors(p.GetCustomColors(group, ledCount), group);
  }
  p.SetCustomGroupIndex(p.GetCustomGroupIndex());
}

inline void Exercise(CMouseProfiledata& p, const std::filesystem::path& lightConfig, int = 0) {
  ExerciseCommon(p, lightConfig);
  p.SetDpiStages(p.GetDpiStages());
  p.SetActiveStage(p.GetActiveStage());
  p.SetSystemRecord(p.GetSystemRecord());
  (void)p.GetCorrectionPresets();
}

inline void Exercise(CDe6533Profiledata& p, const std::filesystem::path& lightConfig, int = 0) {
  ExerciseCommon(p, lightConfig);
  p.SetSystemRecord(p.GetSystemRecord());
  for (int type = 0; type <= 14; ++type) p.SetEq(type, p.GetEq(type));
  p.SetCustomEqNames(p.GetCustomEqNames());
  for (int i = 0; i < 3; ++i) p.SetCustomEq(i, p.GetCustomEq(i));
  p.RemoveCustomEq(1);
}

}  // namespace orvik::settings::testing
