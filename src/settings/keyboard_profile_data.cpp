/*
 * Maps the keyboard's "SystemStages" and "CustomLightMode" sections of the settings JSON to
 * records and colour lists. Reads bound every value to its field's range, and each getter also
 * stores what it read in its cached member. Setters update that member and write the JSON,
 * creating missing sections. GetCustomColors writes to the settings as well, filling in any
 * missing colour entries.
 */
#include "settings/keyboard_profile_data.h"

#include <algorithm>

#include "settings/json_access.h"

namespace orvik::settings {
namespace {

// Values beyond their field's range are bounded, never wrapped.
uint16_t Word(const Json::Value& object, const char* key, int hi = 0xFFFF) {
  // Bounded to 0..hi, not wrapped: a PollingRate of 7 gives 3 and -1 gives 0.
  return static_cast<uint16_t>(json::IntMemberIn(object, key, 0, hi));
}

uint8_t Byte(const Json::Value& object, const char* key) {
  // A colour channel of 300 reads as 255.
  return static_cast<uint8_t>(json::IntMemberIn(object, key, 0, 255));
}

// The indexes of the polling rates and repeat delays the keyboard offers.
constexpr int kMaxPollingRate = 3;
constexpr int kMaxRepeatDelay = 3;

Json::Value ColorObject(const LedColor& c) {
  Json::Value v(Json::objectValue);
  v["Red"] = c.red;
  v["Green"] = c.green;
  v["Blue"] = c.blue;
  v["Alpha"] = c.alpha;
  return v;
}

}  // namespace

// When the section is missing or not an object, r keeps its default values. The flags are bounded
// to 0..1, so a stored 2 reads as 1.
KeyboardSystemRecord CKeyboardProfiledata::GetSystemRecord() {
  const Json::Value& s = json::Member(GetSettings(), "SystemStages");
  KeyboardSystemRecord r;
  if (s.isObject()) {
    r.repeat = Word(s, "Repeat");
    r.repeatDelay = Word(s, "RepeatDelay", kMaxRepeatDelay);
    r.key6Flag = Word(s, "Key6Flag", 1);
    r.pollingRate = Word(s, "PollingRate", kMaxPollingRate);
    r.wFlag = Word(s, "WFlag", 1);
    r.winFlag = Word(s, "WinFlag", 1);
  }
  system_ = r;
  return system_;
}

void CKeyboardProfiledata::SetSystemRecord(const KeyboardSystemRecord& record) {
  system_ = record;
  // A "SystemStages" that is not an object is replaced with {}. The record's values are stored as
  // given, without bounds.
  Json::Value& s = json::ObjectMember(MutableSettings(), "SystemStages");
  s["Repeat"] = record.repeat;
  s["RepeatDelay"] = record.repeatDelay;
  s["Key6Flag"] = record.key6Flag;
  s["PollingRate"] = record.pollingRate;
  s["WFlag"] = record.wFlag;
  s["WinFlag"] = record.winFlag;
}

std::vector<LedColor> CKeyboardProfiledata::GetCustomColors(int group, int count) {
  // Valid input is a group in 0..kMaxCustomGroups-1 and a count in 1..kMaxCustomLeds. For anything
  // else, e.g. a count of 0, nothing is created in the settings.
  if (group < 0 || group >= kMaxCustomGroups || count <= 0 || count > kMaxCustomLeds) return {};
  Json::Value& groups =
      json::ArrayMember(json::ObjectMember(MutableSettings(), "CustomLightMode"), "LightColorInfo");
  // Grows "LightColorInfo" to at least group+1 entries, and replaces a group that is not an array
  // with [].
  Json::Value& colors = json::ArrayElement(groups, static_cast<Json::ArrayIndex>(group));
  colors_.assign(static_cast<size_t>(count), LedColor{});
  for (int i = 0; i < count; ++i) {
    // Non-const indexing grows a short group. For example, a group of 2 entries read with count 5
    // gets entries 2 to 4 added.
    Json::Value& entry = colors[static_cast<Json::ArrayIndex>(i)];
    // An entry that is missing or not an object is stored as a zero colour object. It reads as
    // zero because colors_ was filled with LedColor{}.
    if (!entry.isObject()) {
      entry = ColorObject(LedColor{});
      continue;
    }
    colors_[static_cast<size_t>(i)] = LedColor{Byte(entry, "Red"), Byte(entry, "Green"),
                                              Byte(entry, "Blue"), Byte(entry, "Alpha")};
  }
  return colors_;
}

void CKeyboardProfiledata::SetCustomColors(const std::vector<LedColor>& colors, int group) {
  if (group < 0 || group >= kMaxCustomGroups) return;
  colors_ = colors;
  Json::Value& groups =
      json::ArrayMember(json::ObjectMember(MutableSettings(), "CustomLightMode"), "LightColorInfo");
  Json::Value& entries = json::ArrayElement(groups, static_cast<Json::ArrayIndex>(group));
  // colors_ keeps the whole list, but at most kMaxCustomLeds entries go into the settings. For
  // example, 300 colours store 256.
  const size_t count = std::min<size_t>(colors.size(), kMaxCustomLeds);
  for (size_t i = 0; i < count; ++i) {
    entries[static_cast<Json::ArrayIndex>(i)] = ColorObject(colors[i]);
  }
}

int CKeyboardProfiledata::GetCustomGroupIndex() {
  customGroup_ = json::IntMemberIn(json::Member(GetSettings(), "CustomLightMode"),
                                   "CustomLightModeGroupIndex", 0, kMaxCustomGroups - 1);
  return customGroup_;
}

void CKeyboardProfiledata::SetCustomGroupIndex(int index) {
  // The index is stored unbounded; GetCustomGroupIndex bounds it when it is read back.
  customGroup_ = index;
  json::ObjectMember(MutableSettings(), "CustomLightMode")["CustomLightModeGroupIndex"] = index;
}

}  // namespace orvik::settings
