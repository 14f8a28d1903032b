#include "settings/keyboard_profile_data.h"

#include <algorithm>

#include "settings/json_access.h"

namespace orvik::settings {
namespace {

uint16_t Word(const Json::Value& object, const char* key) {
  return static_cast<uint16_t>(json::IntMember(object, key));
}

uint8_t Byte(const Json::Value& object, const char* key) {
  return static_cast<uint8_t>(json::IntMember(object, key));
}

Json::Value ColorObject(const LedColor& c) {
  Json::Value v(Json::objectValue);
  v["Red"] = c.red;
  v["Green"] = c.green;
  v["Blue"] = c.blue;
  v["Alpha"] = c.alpha;
  return v;
}

}  // namespace

KeyboardSystemRecord CKeyboardProfiledata::GetSystemRecord() {
  const Json::Value& s = json::Member(GetSettings(), "SystemStages");
  KeyboardSystemRecord r;
  if (s.isObject()) {
    r.repeat = Word(s, "Repeat");
    r.repeatDelay = Word(s, "RepeatDelay");
    r.key6Flag = Word(s, "Key6Flag");
    r.pollingRate = Word(s, "PollingRate");
    r.wFlag = Word(s, "WFlag");
    r.winFlag = Word(s, "WinFlag");
  }
  system_ = r;
  return system_;
}

void CKeyboardProfiledata::SetSystemRecord(const KeyboardSystemRecord& record) {
  system_ = record;
  Json::Value& s = json::ObjectMember(MutableSettings(), "SystemStages");
  s["Repeat"] = record.repeat;
  s["RepeatDelay"] = record.repeatDelay;
  s["Key6Flag"] = record.key6Flag;
  s["PollingRate"] = record.pollingRate;
  s["WFlag"] = record.wFlag;
  s["WinFlag"] = record.winFlag;
}

std::vector<LedColor> CKeyboardProfiledata::GetCustomColors(int group, int count) {
  if (group < 0 || group >= kMaxCustomGroups || count <= 0 || count > kMaxCustomLeds) return {};
  Json::Value& groups =
      json::ArrayMember(json::ObjectMember(MutableSettings(), "CustomLightMode"), "LightColorInfo");
  Json::Value& colors = json::ArrayElement(groups, static_cast<Json::ArrayIndex>(group));
  colors_.assign(static_cast<size_t>(count), LedColor{});
  for (int i = 0; i < count; ++i) {
    Json::Value& entry = colors[static_cast<Json::ArrayIndex>(i)];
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
  const size_t count = std::min<size_t>(colors.size(), kMaxCustomLeds);
  for (size_t i = 0; i < count; ++i) {
    entries[static_cast<Json::ArrayIndex>(i)] = ColorObject(colors[i]);
  }
}

int CKeyboardProfiledata::GetCustomGroupIndex() {
  customGroup_ =
      json::IntMember(json::Member(GetSettings(), "CustomLightMode"), "CustomLightModeGroupIndex");
  return customGroup_;
}

void CKeyboardProfiledata::SetCustomGroupIndex(int index) {
  customGroup_ = index;
  json::ObjectMember(MutableSettings(), "CustomLightMode")["CustomLightModeGroupIndex"] = index;
}

}  // namespace orvik::settings
