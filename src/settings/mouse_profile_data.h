// The mouse's profile: the base sections plus the sensitivity stages
// ("DPIStages"), the pointer values ("SystemStages"), the report rate
// ("ReportStages") and the sensor-correction presets ("CorrectInfo").
#pragma once

#include <vector>

#include "settings/profile_data.h"

namespace orvik::settings {

class CMouseProfiledata : public CBasicProfiledata {
 public:
  // "DPIStages"/"StageDPIs", read afresh: the stages of the profile loaded
  // last, never left-overs of an earlier one. Also reads "StageActive" into
  // the active stage; a missing section gives no stages and stage 0.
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
