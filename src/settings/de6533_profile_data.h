// The headset's profile: the base sections plus the audio settings
// ("SystemSetStages"), the band values of the twelve equalizer presets
// ("EQHzValueInfo") and the user's own equalizer presets
// ("CustomEQNameInfo", "CustomEQHzValueInfo").
#pragma once

#include <string>
#include <vector>

#include "settings/profile_data.h"

namespace orvik::settings {

inline constexpr int kEqBandCount = 10;
// eqType of a user preset: it has no slot in "EQHzValueInfo".
inline constexpr int kUserEqType = 13;
// Largest user preset index accepted (the headset offers 20 presets).
inline constexpr int kMaxCustomEqPresets = 64;

// The "EQHzValueInfo" slot of an equalizer type: the type itself for 1..12,
// slot 1 for 0 (none chosen) and for types above 13, none (-1) for the user
// type 13 and for negative types.
int EqSlot(int eqType);

class CDe6533Profiledata : public CBasicProfiledata {
 public:
  // "SystemSetStages"; a missing section reads as all zero.
  HeadsetSystemRecord GetSystemRecord();
  void SetSystemRecord(const HeadsetSystemRecord& record);

  // The ten bands of the type's slot, missing bands created as 0; empty for
  // a type without a slot.
  std::vector<int> GetEq(int eqType);
  // Stores up to ten bands in the type's slot; nothing for a type without one.
  void SetEq(int eqType, const std::vector<int>& bands);

  // "CustomEQNameInfo" in order (UTF-8); SetCustomEqNames replaces the list.
  std::vector<std::string> GetCustomEqNames();
  void SetCustomEqNames(const std::vector<std::string>& names);

  // The ten bands of user preset `index`, missing bands created as 0; empty
  // and unchanged for an index outside 0..kMaxCustomEqPresets-1.
  std::vector<int> GetCustomEq(int index);
  void SetCustomEq(int index, const std::vector<int>& bands);
  // Removes the band values of user preset `index`; later presets move up
  // and keep their values.
  void RemoveCustomEq(int index);

 private:
  HeadsetSystemRecord system_{};
  std::vector<int> bands_;
};

}  // namespace orvik::settings
