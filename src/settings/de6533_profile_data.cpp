#include "settings/de6533_profile_data.h"

#include <algorithm>

#include "settings/json_access.h"
#include "settings/text_encoding.h"

namespace orvik::settings {
namespace {

// Reads the ten bands of a slot array, creating missing ones as 0.
std::vector<int> ReadBands(Json::Value& slot) {
  std::vector<int> bands(kEqBandCount, 0);
  for (int b = 0; b < kEqBandCount; ++b) {
    Json::Value& band = slot[static_cast<Json::ArrayIndex>(b)];
    if (!band.isObject()) {
      band = Json::Value(Json::objectValue);
      band["value"] = 0;
      continue;
    }
    // A band object without "value" reads as 0 and gets one.
    if (json::Member(band, "value").isNull()) band["value"] = 0;
    bands[static_cast<size_t>(b)] = json::IntMember(band, "value");
  }
  return bands;
}

void WriteBands(Json::Value& slot, const std::vector<int>& bands) {
  const size_t count = std::min<size_t>(bands.size(), kEqBandCount);
  for (size_t b = 0; b < count; ++b) {
    json::ObjectElement(slot, static_cast<Json::ArrayIndex>(b))["value"] = bands[b];
  }
}

bool ValidPreset(int index) { return index >= 0 && index < kMaxCustomEqPresets; }

}  // namespace

int EqSlot(int eqType) {
  if (eqType >= 1 && eqType <= 12) return eqType;
  if (eqType == 0 || eqType > kUserEqType) return 1;
  return -1;
}

namespace {
constexpr int kVoiceEffects = 4;
constexpr int kMaxMicLevel = 100;
}  // namespace

HeadsetSystemRecord CDe6533Profiledata::GetSystemRecord() {
  const Json::Value& s = json::Member(GetSettings(), "SystemSetStages");
  HeadsetSystemRecord r;
  // Flags are 0 or 1, the voice effect 0 (none) or one of four, the
  // microphone levels percentages. The equalizer type keeps its own rule
  // (EqSlot), the preset index is checked against the preset list.
  r.magicEnable = json::IntMemberIn(s, "MagicEnable", 0, 1);
  r.magicType = json::IntMemberIn(s, "MagicType", 0, kVoiceEffects);
  r.eqType = json::IntMember(s, "EqType");
  r.customEqSelectIndex = json::IntMember(s, "CustomEqSeletIndex");
  r.micInSelect = json::IntMemberIn(s, "MicInSelect", 0, 1);
  r.micInValue = json::IntMemberIn(s, "MicInValue", 0, kMaxMicLevel);
  r.micMonitorSelect = json::IntMemberIn(s, "MicMoniterSelect", 0, 1);
  r.micMonitorValue = json::IntMemberIn(s, "MicMoniterValue", 0, kMaxMicLevel);
  system_ = r;
  return system_;
}

void CDe6533Profiledata::SetSystemRecord(const HeadsetSystemRecord& record) {
  system_ = record;
  Json::Value& s = json::ObjectMember(MutableSettings(), "SystemSetStages");
  s["MagicEnable"] = record.magicEnable;
  s["MagicType"] = record.magicType;
  s["EqType"] = record.eqType;
  s["CustomEqSeletIndex"] = record.customEqSelectIndex;
  s["MicInSelect"] = record.micInSelect;
  s["MicInValue"] = record.micInValue;
  s["MicMoniterSelect"] = record.micMonitorSelect;
  s["MicMoniterValue"] = record.micMonitorValue;
}

std::vector<int> CDe6533Profiledata::GetEq(int eqType) {
  int slot = EqSlot(eqType);
  if (slot < 0) {
    bands_.clear();
    return bands_;
  }
  Json::Value& slots = json::ArrayMember(MutableSettings(), "EQHzValueInfo");
  bands_ = ReadBands(json::ArrayElement(slots, static_cast<Json::ArrayIndex>(slot)));
  return bands_;
}

void CDe6533Profiledata::SetEq(int eqType, const std::vector<int>& bands) {
  int slot = EqSlot(eqType);
  if (slot < 0) return;
  bands_ = bands;
  Json::Value& slots = json::ArrayMember(MutableSettings(), "EQHzValueInfo");
  WriteBands(json::ArrayElement(slots, static_cast<Json::ArrayIndex>(slot)), bands);
}

std::vector<std::string> CDe6533Profiledata::GetCustomEqNames() {
  std::vector<std::string> names;
  const Json::Value& list = json::Member(GetSettings(), "CustomEQNameInfo");
  if (!list.isArray() || list.size() > kMaxListEntries) return names;
  names.reserve(list.size());
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    names.push_back(json::TextMember(list[i], "Name"));
  }
  return names;
}

void CDe6533Profiledata::SetCustomEqNames(const std::vector<std::string>& names) {
  Json::Value list(Json::arrayValue);
  const size_t count = std::min<size_t>(names.size(), kMaxListEntries);
  for (size_t i = 0; i < count; ++i) {
    Json::Value entry(Json::objectValue);
    // Names come from the user: only well-formed UTF-8 goes to the file.
    entry["Name"] = SanitizeUtf8(names[i]);
    list.append(std::move(entry));
  }
  MutableSettings()["CustomEQNameInfo"] = std::move(list);
}

std::vector<int> CDe6533Profiledata::GetCustomEq(int index) {
  if (!ValidPreset(index)) {
    bands_.clear();
    return bands_;
  }
  Json::Value& presets = json::ArrayMember(MutableSettings(), "CustomEQHzValueInfo");
  bands_ = ReadBands(json::ArrayElement(presets, static_cast<Json::ArrayIndex>(index)));
  return bands_;
}

void CDe6533Profiledata::SetCustomEq(int index, const std::vector<int>& bands) {
  if (!ValidPreset(index)) return;
  bands_ = bands;
  Json::Value& presets = json::ArrayMember(MutableSettings(), "CustomEQHzValueInfo");
  WriteBands(json::ArrayElement(presets, static_cast<Json::ArrayIndex>(index)), bands);
}

void CDe6533Profiledata::RemoveCustomEq(int index) {
  if (index < 0) return;
  const Json::Value& presets = json::Member(GetSettings(), "CustomEQHzValueInfo");
  if (!presets.isArray() || static_cast<Json::ArrayIndex>(index) >= presets.size()) return;
  Json::Value removed;
  MutableSettings()["CustomEQHzValueInfo"].removeIndex(static_cast<Json::ArrayIndex>(index),
                                                       &removed);
}

}  // namespace orvik::settings
