// The keyboard's profile: the base sections plus "SystemStages" (repeat,
// polling rate and key flags) and "CustomLightMode" (the custom colour
// groups painted key by key).
#pragma once

#include <vector>

#include "settings/profile_data.h"

namespace orvik::settings {

// Largest LED count of a custom colour group accepted (the group count,
// kMaxCustomGroups, is in profile_data.h): more than the keyboard has, small
// enough that a damaged value cannot grow the file without bound.
inline constexpr int kMaxCustomLeds = 256;

class CKeyboardProfiledata : public CBasicProfiledata {
 public:
  // "SystemStages"; a missing section reads as all zero.
  KeyboardSystemRecord GetSystemRecord();
  void SetSystemRecord(const KeyboardSystemRecord& record);

  // The first `count` colours of custom group `group`
  // ("CustomLightMode"/"LightColorInfo"[group]). Missing entries are created
  // as {0, 0, 0, 0} in the settings object and read as zero. An index or
  // count outside the limits above gives an empty list and changes nothing.
  std::vector<LedColor> GetCustomColors(int group, int count);
  // Stores colours[i] as entry i of group `group`; later entries stay.
  void SetCustomColors(const std::vector<LedColor>& colors, int group);

  // "CustomLightModeGroupIndex"; missing reads as 0.
  int GetCustomGroupIndex();
  void SetCustomGroupIndex(int index);

 private:
  KeyboardSystemRecord system_{};
  std::vector<LedColor> colors_;
  int customGroup_ = 0;
};

}  // namespace orvik::settings
