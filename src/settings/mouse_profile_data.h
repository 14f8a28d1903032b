// The mouse's profile: the base sections plus the sensitivity stages
// ("DPIStages"), the pointer values ("SystemStages"), the report rate
// ("ReportStages") and the sensor-correction presets ("CorrectInfo").
#pragma once

#include <vector>

#include "settings/profile_data.h"

namespace orvik::settings {

class CMouseProfiledata : public CBasicProfiledata {
 public:
  // The stages as last read or set, updated from "DPIStages"/"StageDPIs":
  // element i replaces stage i, or is appended when there is none; stages
  // beyond the list's length are kept. Also reads "StageActive" into the
  // active stage. Without the list (missing, not an array, or longer than
  // kMaxListEntries) the stages and the active stage stay as they were.
  std::vector<DpiStage> GetDpiStages();
  // Replaces "StageDPIs" with the given stages.
  void SetDpiStages(const std::vector<DpiStage>& stages);

  // The active stage as last read or set (no file access).
  int GetActiveStage() const { return activeStage_; }
  void SetActiveStage(int stage);

  // "SystemStages" (five pointer values) and "ReportStages"/"StageActive"
  // (reportStage); each missing section reads as zero.
  MouseSystemRecord GetSystemRecord();
  void SetSystemRecord(const MouseSystemRecord& record);

  // "CorrectInfo" in array order; empty when missing.
  std::vector<CorrectionPreset> GetCorrectionPresets();

 private:
  MouseSystemRecord system_{};
  std::vector<DpiStage> stages_;
  int activeStage_ = 0;
  std::vector<CorrectionPreset> presets_;
};

}  // namespace orvik::settings
