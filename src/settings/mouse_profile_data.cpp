/*
 * Maps the mouse's sections of the held settings object to typed records and back. Getters read
 * through GetSettings, bound every number to its field's range and cache the result. Setters
 * replace the cache and write the section through MutableSettings, so nothing reaches the disk
 * before the base class saves. Sensitivity stages are merged into the cached list rather than
 * replaced; correction presets are rebuilt on each read.
 */
#include "settings/mouse_profile_data.h"

#include <algorithm>

#include "settings/json_access.h"

namespace orvik::settings {
namespace {

// Values beyond their field's range are bounded, never wrapped.
uint8_t Byte(const Json::Value& object, const char* key, int hi = 255) {
  // hi narrows the range for flag-like fields: a StageActive of 5 with hi 1 reads as 1.
  return static_cast<uint8_t>(json::IntMemberIn(object, key, 0, hi));
}

uint16_t Word(const Json::Value& object, const char* key) {
  return static_cast<uint16_t>(json::IntMemberIn(object, key, 0, 0xFFFF));
}

}  // namespace

std::vector<DpiStage> CMouseProfiledata::GetDpiStages() {
  const Json::Value& section = json::Member(GetSettings(), "DPIStages");
  const Json::Value& list = json::Member(section, "StageDPIs");
  // A missing or damaged list leaves the stages and the active stage as
  // they were.
  if (!list.isArray() || list.size() > kMaxListEntries) return stages_;
  stages_.reserve(list.size());
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& s = list[i];
    DpiStage stage;
    stage.active = Byte(s, "StageActive", 1);
    stage.xy = Byte(s, "StageXY", 1);
    stage.dpiX = Word(s, "StageDPIX");
    stage.dpiY = Word(s, "StageDPIY");
    stage.red = Byte(s, "StageColorR");
    stage.green = Byte(s, "StageColorG");
    stage.blue = Byte(s, "StageColorB");
    // Stages beyond the list's length stay as they were.
    if (i < stages_.size()) {
      stages_[i] = stage;
    } else {
      // Appending only happens when the list is longer than the cache, so here the cache grows to
      // the list's length and never shrinks.
      stages_.push_back(stage);
    }
  }
  // The active stage is one of the stages.
  activeStage_ = json::IntMemberIn(section, "StageActive", 0,
                                   std::max(0, static_cast<int>(stages_.size()) - 1));
  // activeStage_ was bounded just above by the merged list: with 3 stages a StageActive of 7
  // becomes 2, and with no stages the range is 0..0.
  return stages_;
}

void CMouseProfiledata::SetDpiStages(const std::vector<DpiStage>& stages) {
  stages_ = stages;
  Json::Value list(Json::arrayValue);
  // The cache keeps every stage, but the file gets at most kMaxListEntries, the same limit
  // GetDpiStages accepts when reading back.
  const size_t count = std::min<size_t>(stages.size(), kMaxListEntries);
  for (size_t i = 0; i < count; ++i) {
    const DpiStage& stage = stages[i];
    Json::Value s(Json::objectValue);
    s["StageActive"] = stage.active;
    s["StageXY"] = stage.xy;
    s["StageDPIX"] = stage.dpiX;
    s["StageDPIY"] = stage.dpiY;
    s["StageColorR"] = stage.red;
    s["StageColorG"] = stage.green;
    s["StageColorB"] = stage.blue;
    list.append(std::move(s));
  }
  json::ObjectMember(MutableSettings(), "DPIStages")["StageDPIs"] = std::move(list);
}

void CMouseProfiledata::SetActiveStage(int stage) {
  activeStage_ = stage;
  // The value is stored as given; the next GetDpiStages bounds it to the stages present.
  json::ObjectMember(MutableSettings(), "DPIStages")["StageActive"] = stage;
}

MouseSystemRecord CMouseProfiledata::GetSystemRecord() {
  const Json::Value& s = json::Member(GetSettings(), "SystemStages");
  MouseSystemRecord r;
  r.doubleClickTime = Word(s, "DoubleClickTime");
  r.mouseSpeed = Word(s, "MouseSpeed");
  r.pointerPrecision = Word(s, "PointerPrecision");
  r.scrollPage = Word(s, "ScorllPage");
  r.wheelScrollLines = Word(s, "WheelScorlllinse");
  // reportStage comes from a separate section, so the record spans both sections and
  // SetSystemRecord writes both.
  r.reportStage = Word(json::Member(GetSettings(), "ReportStages"), "StageActive");
  system_ = r;
  return system_;
}

void CMouseProfiledata::SetSystemRecord(const MouseSystemRecord& record) {
  system_ = record;
  Json::Value& s = json::ObjectMember(MutableSettings(), "SystemStages");
  s["DoubleClickTime"] = record.doubleClickTime;
  s["MouseSpeed"] = record.mouseSpeed;
  s["PointerPrecision"] = record.pointerPrecision;
  s["ScorllPage"] = record.scrollPage;
  s["WheelScorlllinse"] = record.wheelScrollLines;
  json::ObjectMember(MutableSettings(), "ReportStages")["StageActive"] = record.reportStage;
}

std::vector<CorrectionPreset> CMouseProfiledata::GetCorrectionPresets() {
  // Cleared first, so a missing or oversized list reads as empty rather than keeping the previous
  // presets.
  presets_.clear();
  const Json::Value& list = json::Member(GetSettings(), "CorrectInfo");
  if (list.isArray() && list.size() <= kMaxListEntries) {
    presets_.reserve(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const Json::Value& e = list[i];
      CorrectionPreset p;
      p.pixThresh = Byte(e, "CorrectPixThresh");
      p.minSq = Byte(e, "CorrectMinSq");
      p.select = Byte(e, "CorrectSelect");
      p.name = json::TextMember(e, "CorrectName");
      presets_.push_back(std::move(p));
    }
  }
  return presets_;
}

}  // namespace orvik::settings
