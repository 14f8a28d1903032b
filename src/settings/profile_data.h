// The profile of one device: a JSON file in the device's data folder named
// after the profile identifier (+ ".Json"). The profile object loads the file,
// answers typed getters for its sections, takes typed setters and writes the
// file back on Save. It knows nothing of HID commands or of the UI.
//
// File layout: {"profilename", "profileUUID", "Device": [settings object]};
// the settings object holds the sections ("LightInfo", "LightList",
// "KeyList", and the sections of the subclasses).
//
// Calling order expected from a device object: SetProfilePath,
// SetDefaultPath (once), SetLightConfigPath; Load; the getters it needs;
// after each user change the setter, then Save. Getters refresh their cache
// from the settings object; setters change the cache and the settings object
// only. Nothing reaches the disk before Save.
//
// A profile object is used from one thread (the UI thread); it takes no
// locks.
#pragma once

#include <json/value.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_folder.h"
#include "settings/json_file.h"
#include "settings/profile_records.h"

namespace orvik::settings {

// Largest lists read from or written to a profile. The devices have at most
// 126 keys and LEDs; anything longer is damaged data and reads as missing.
inline constexpr Json::ArrayIndex kMaxListEntries = 1024;
// Custom colour groups a profile may hold ("CustomGroup",
// "CustomLightModeGroupIndex" and "LightColorInfo" are bounded by it): more
// than any device has, small enough that a damaged index cannot grow the
// file without bound.
inline constexpr int kMaxCustomGroups = 32;
// Highest device index (element of "Device") a profile object uses.
inline constexpr int kMaxDeviceIndex = 15;

// What the last Load did.
enum class LoadOutcome {
  None,                  // Load has not run
  Loaded,                // the file held settings
  Seeded,                // settings taken from the default profile and written to the file
  SeededOnly,            // seeded, but the file could not be written (or was the default)
  NoSettings,            // neither the file nor the default profile held settings; the
                         // file now holds a null "Device" element
  NoSettingsNotWritten,  // as NoSettings, but the file could not be written (or
                         // was the default)
  Unreadable,            // the file exists but could not be read (permissions, I/O):
                         // the settings are the default profile's, in memory only,
                         // and Save never writes over the file
};
const char* ToString(LoadOutcome outcome);

class CBasicProfiledata {
 public:
  CBasicProfiledata() = default;
  virtual ~CBasicProfiledata() = default;
  CBasicProfiledata(const CBasicProfiledata&) = default;
  CBasicProfiledata& operator=(const CBasicProfiledata&) = default;
  CBasicProfiledata(CBasicProfiledata&&) = default;
  CBasicProfiledata& operator=(CBasicProfiledata&&) = default;

  // Writes the settings object into the profile file (SaveDeviceSection with
  // the profile path). False when nothing was written: also for a profile
  // that could not be read when it was loaded, which is never written over.
  [[nodiscard]] virtual bool Save();
  // Sets "Device"[device index] of the file at path to value and writes it
  // back; "profilename", "profileUUID" and any other members are kept. The
  // file is read again only when it changed on disk since this object last
  // loaded or wrote it. A damaged file is kept as a backup first
  // (KeepAsBackup); when that fails, or the file cannot be read, nothing is
  // written. False when the file was not written; it is then unchanged and
  // a CannotSave problem says why.
  [[nodiscard]] virtual bool SaveDeviceSection(const Json::Value& value,
                                               const std::filesystem::path& path);
  // Writes value as the whole file at path.
  [[nodiscard]] virtual bool SaveValueAs(const Json::Value& value, const std::filesystem::path& path);

  // Paths. An empty argument leaves the profile and default paths as they
  // are; the light configuration path is replaced unconditionally.
  void SetProfilePath(const std::filesystem::path& path);
  void SetDefaultPath(const std::filesystem::path& path);
  void SetLightConfigPath(const std::filesystem::path& path);
  std::filesystem::path GetProfilePath() const { return profilePath_; }
  std::filesystem::path GetDefaultPath() const { return defaultPath_; }
  std::filesystem::path GetLightConfigPath() const { return lightConfigPath_; }

  // The element of "Device" that holds the settings; every device uses 0.
  // Values outside 0..kMaxDeviceIndex are ignored.
  void SetDeviceIndex(int index);
  int GetDeviceIndex() const { return deviceIndex_; }

  // Loads the settings object from the file at path. When the file has none
  // (absent, empty, unreadable, not JSON, or no settings object) they are
  // taken from the default profile and written to the file, which keeps its
  // other members; a file whose content would be lost is kept as a backup
  // first. When the default profile has none either, the settings stay null
  // and the file is written the same way with a null "Device" element. The
  // default profile itself is never written. Returns a copy of the settings
  // object. Caches are not refreshed: read every section again after a
  // load.
  // A file that exists but cannot be read (permissions, I/O errors) is not
  // damage: it is left as it is, the settings come from the default profile
  // in memory only, and a CannotRead problem is left to report.
  Json::Value Load(const std::filesystem::path& path);
  LoadOutcome GetLoadOutcome() const { return loadOutcome_; }

  // The last file problem met by Load or a save, once; nothing when none.
  std::optional<FileProblem> TakeFileProblem();

  // Replaces the held light configuration with the file at path (null when
  // absent) and returns a copy. A light configuration missing from the
  // device's folder is first copied there from the default data folder, as
  // an installer would have placed it.
  Json::Value LoadLightConfig(const std::filesystem::path& path);

  // The settings object as held (for device objects that need a section this
  // class has no getter for, and for tests).
  const Json::Value& GetSettings() const { return settings_; }

  // "LightInfo". A missing section reads as the all-zero record. The spare
  // bytes are not in the file: reading a section keeps those of the last
  // record read or set.
  LightInfoRecord GetLightInfo();
  void SetLightInfo(const LightInfoRecord& record);

  // "LightList": one entry per element; null elements give present = 0.
  std::vector<LightListEntry> GetLightList();

  // The steps of the custom effect chosen by the current LightInfoRecord's
  // selectItem: "LightInfo"[device index][selectItem]."Guid" of the light
  // configuration names a file Guid + ".light", looked up in the light
  // configuration's folder, then in the default data folder. A Guid that is
  // not a plain file name is refused. Empty when anything is missing.
  std::vector<LedEffectStep> GetCustomLightEffect();

  // "KeyList": record i describes key index i (code = i in both halves).
  std::vector<KeyRecord> GetKeyList();
  // Writes "Assignment" of the first records.size() keys; later keys and
  // every "DefaultAssignment" are left as they are.
  void SetKeyList(const std::vector<KeyRecord>& records);

 protected:
  // The settings object for setters: made an object when it is anything else.
  Json::Value& MutableSettings();
  // The default data folder: that of the default profile, else the
  // program's.
  std::filesystem::path DefaultFolder() const;

 private:
  std::filesystem::path profilePath_;
  std::filesystem::path defaultPath_;
  std::filesystem::path lightConfigPath_;
  std::filesystem::path loadedLightConfigPath_;
  Json::Value settings_;
  Json::Value lightConfig_;
  LightInfoRecord lightInfo_{};
  std::vector<LightListEntry> lightList_;
  std::vector<LedEffectStep> effectSteps_;
  std::vector<KeyRecord> keyList_;
  int deviceIndex_ = 0;
  LoadOutcome loadOutcome_ = LoadOutcome::None;
  // The file as last read or written, without its settings element (they
  // are settings_), and the stamp it had then: a save writes from here
  // while the file has not changed on disk.
  Json::Value heldRoot_;
  std::filesystem::path heldPath_;
  platform::FileStamp heldStamp_;
  // A profile that could not be read is never written over.
  std::filesystem::path unreadablePath_;
  std::optional<FileProblem> problem_;

  void Hold(const std::filesystem::path& path, Json::Value root);
};

// A "Guid" of the light configuration that may name a file: not empty, no
// path separators, not "." or "..", no control characters, valid UTF-8.
bool IsSafeEffectName(std::string_view guid);

}  // namespace orvik::settings
