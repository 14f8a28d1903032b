#include "settings/profile_data.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "settings/json_access.h"
#include "settings/json_file.h"
#include "settings/text_encoding.h"

namespace orvik::settings {
namespace fs = std::filesystem;
namespace {

constexpr platform::LogCategory kLog = platform::LogCategory::Devices;

// Light configuration and effect files are small; a limit keeps a damaged
// one from filling memory.
constexpr Json::ArrayIndex kMaxEffectSteps = 4096;

// A byte of a record: values beyond 0..255 are bounded, never wrapped (a
// colour of -5 is 0, not 251).
uint8_t Byte(const Json::Value& object, const char* key) {
  return static_cast<uint8_t>(json::IntMemberIn(object, key, 0, 255));
}

// Brightness and speed levels: 0..4.
constexpr int kMaxLevel = 4;
uint8_t Level(const Json::Value& object, const char* key) {
  return static_cast<uint8_t>(json::IntMemberIn(object, key, 0, kMaxLevel));
}

// A packed key assignment (type << 16 | p1 << 8 | p2); anything that is no
// 24-bit value (not a number, not whole, negative, larger) is none: 0.
uint32_t Assignment(const Json::Value& entry, const char* key) {
  const Json::Value& value = json::Member(entry, key);
  if (!value.isNumeric()) return 0;
  const double d = value.asDouble();
  if (!(d >= 0 && d <= 0xFFFFFF) || d != std::floor(d)) return 0;
  return static_cast<uint32_t>(d);
}

uint8_t Flag(const Json::Value& object, const char* key) {
  return json::BoolMember(object, key) ? 1 : 0;
}

// "Device"[index] of a document, or null.
const Json::Value& DeviceElement(const Json::Value& root, int index) {
  return json::Element(json::Member(root, "Device"), static_cast<Json::ArrayIndex>(index));
}

// Whether replacing "Device"[index] of this document would discard content
// the user may want back: the file could not be read or parsed, or its
// structure is not the profile layout.
bool UpdateWouldDiscard(const JsonDocument& doc) {
  if (IsDamaged(doc.state)) return true;
  if (doc.state != JsonFileState::Ok) return false;
  if (doc.root.isNull()) return false;
  if (!doc.root.isObject()) return true;
  const Json::Value& device = json::Member(doc.root, "Device");
  return !device.isNull() && !device.isArray();
}

// Sets "Device"[index] = value in the document, making the layout right.
void PutDeviceElement(Json::Value& root, int index, const Json::Value& value) {
  json::ArrayMember(root, "Device")[static_cast<Json::ArrayIndex>(index)] = value;
}

bool SamePath(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

const char* ToString(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::None: return "none";
    case LoadOutcome::Loaded: return "loaded";
    case LoadOutcome::Seeded: return "seeded";
    case LoadOutcome::SeededOnly: return "seeded, not written";
    case LoadOutcome::NoSettings: return "no settings";
    case LoadOutcome::NoSettingsNotWritten:
      return "no settings, not written";
    case LoadOutcome::Unreadable:
      return "unreadable";
  }
  return "?";
}

bool IsSafeEffectName(std::string_view guid) {
  if (guid.empty() || guid == "." || guid == ".." || guid.size() > 200) return false;
  for (char c : guid) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return IsValidUtf8(guid);
}

bool CBasicProfiledata::Save() {
  if (profilePath_.empty()) return false;
  // Told once, at the load: the user's file stays as it is.
  if (!unreadablePath_.empty() && SamePath(profilePath_, unreadablePath_)) return false;
  return SaveDeviceSection(settings_, profilePath_);
}

void CBasicProfiledata::Hold(const fs::path& path, Json::Value root) {
  // The settings element is settings_ already; the rest is small.
  if (root.isObject()) {
    Json::Value& device = json::ArrayMember(root, "Device");
    if (static_cast<Json::ArrayIndex>(deviceIndex_) < device.size()) {
      device[static_cast<Json::ArrayIndex>(deviceIndex_)] = Json::Value();
    }
  }
  heldRoot_ = std::move(root);
  heldPath_ = path;
  heldStamp_ = platform::StampOf(path);
}

std::optional<FileProblem> CBasicProfiledata::TakeFileProblem() {
  std::optional<FileProblem> problem;
  problem.swap(problem_);
  return problem;
}

bool CBasicProfiledata::SaveDeviceSection(const Json::Value& value, const fs::path& path) {
  if (path.empty()) return false;
  Json::Value root;
  const platform::FileStamp now = platform::StampOf(path);
  if (!heldPath_.empty() && now.exists && now == heldStamp_ && SamePath(path, heldPath_)) {
    // Unchanged since it was last read or written here: no need to read and
    // parse it again.
    root = heldRoot_;
  } else {
    JsonDocument doc = ReadJsonDocument(path);
    if (doc.state == JsonFileState::Unreadable) {
      // It may be fine: never write over a file that could not be read.
      problem_ = FileProblem{FileProblem::Kind::CannotSave, path, doc.error};
      return false;
    }
    if (UpdateWouldDiscard(doc) && !KeepAsBackup(path)) {
      problem_ = FileProblem{FileProblem::Kind::CannotSave, path, EIO};
      return false;
    }
    if (doc.state == JsonFileState::Ok && doc.root.isObject()) root = std::move(doc.root);
  }
  PutDeviceElement(root, deviceIndex_, value);
  int error = 0;
  if (!WriteJsonFile(path, root, &error)) {
    problem_ = FileProblem{FileProblem::Kind::CannotSave, path, error};
    return false;
  }
  Hold(path, std::move(root));
  return true;
}

bool CBasicProfiledata::SaveValueAs(const Json::Value& value, const fs::path& path) {
  if (path.empty()) return false;
  return WriteJsonFile(path, value);
}

void CBasicProfiledata::SetProfilePath(const fs::path& path) {
  if (!path.empty()) profilePath_ = path;
}

void CBasicProfiledata::SetDefaultPath(const fs::path& path) {
  if (!path.empty()) defaultPath_ = path;
}

void CBasicProfiledata::SetLightConfigPath(const fs::path& path) { lightConfigPath_ = path; }

void CBasicProfiledata::SetDeviceIndex(int index) {
  if (index >= 0 && index <= kMaxDeviceIndex) deviceIndex_ = index;
}

Json::Value CBasicProfiledata::Load(const fs::path& path) {
  JsonDocument doc = ReadJsonDocument(path);
  heldRoot_ = Json::Value();
  heldPath_.clear();
  heldStamp_ = {};
  unreadablePath_.clear();
  const Json::Value& element = DeviceElement(doc.root, deviceIndex_);
  if (element.isObject()) {
    settings_ = element;
    loadOutcome_ = LoadOutcome::Loaded;
    Hold(path, std::move(doc.root));
    return settings_;
  }

  // No settings in the file: start from the default profile. Without one
  // the settings stay null, and the file is still given its "Device" element
  // (null), the layout a later Save fills in.
  settings_ = DeviceElement(ReadJsonFile(defaultPath_), deviceIndex_);
  const bool seeded = settings_.isObject();
  if (!seeded) {
    settings_ = Json::Value();
    platform::DebugLine(kLog, "no settings in " + path.string() + " nor in the default profile");
  }
  if (doc.state == JsonFileState::Unreadable) {
    // Not damage: the file may hold the user's settings and become readable
    // again. It is left as it is and the defaults serve in memory.
    unreadablePath_ = path;
    loadOutcome_ = LoadOutcome::Unreadable;
    problem_ = FileProblem{FileProblem::Kind::CannotRead, path, doc.error};
    return settings_;
  }
  loadOutcome_ = seeded ? LoadOutcome::SeededOnly : LoadOutcome::NoSettingsNotWritten;
  if (path.empty() || SamePath(path, defaultPath_)) return settings_;

  // A file that was damaged, or held something other than settings where the
  // settings belong, is kept beside the new one.
  bool discards = UpdateWouldDiscard(doc) || !element.isNull();
  if (discards && !KeepAsBackup(path)) {
    problem_ = FileProblem{FileProblem::Kind::CannotSave, path, EIO};
    return settings_;
  }
  Json::Value root = doc.state == JsonFileState::Ok && doc.root.isObject() ? std::move(doc.root)
                                                                          : Json::Value();
  PutDeviceElement(root, deviceIndex_, settings_);
  int error = 0;
  if (WriteJsonFile(path, root, &error)) {
    loadOutcome_ = seeded ? LoadOutcome::Seeded : LoadOutcome::NoSettings;
    Hold(path, std::move(root));
  } else {
    problem_ = FileProblem{FileProblem::Kind::CannotSave, path, error};
  }
  return settings_;
}

fs::path CBasicProfiledata::DefaultFolder() const {
  if (!defaultPath_.empty()) return defaultPath_.parent_path();
  return platform::DefaultDataFolder();
}

Json::Value CBasicProfiledata::LoadLightConfig(const fs::path& path) {
  JsonDocument doc = ReadJsonDocument(path);
  // A damaged configuration is kept aside and seeded again, as profiles are.
  const bool damaged =
      IsDamaged(doc.state) || (doc.state == JsonFileState::Ok && !doc.root.isObject());
  const bool keptAside = damaged && KeepAsBackup(path);
  if (damaged && !keptAside) {
    platform::DebugLine(kLog, "damaged light configuration left in place: " + path.string());
  }
  const bool replace =
      doc.state == JsonFileState::Absent || doc.state == JsonFileState::Empty || keptAside;
  if (replace && path.has_filename()) {
    fs::path shipped = DefaultFolder() / path.filename();
    if (!SamePath(shipped, path)) {
      platform::FileContent content = platform::ReadWholeFile(shipped, JsonFileLimit(shipped));
      if (content.status == platform::FileContent::Status::Ok) {
        if (platform::WriteFileAtomically(path, content.bytes)) {
          doc = ReadJsonDocument(path);
        } else {
          // Use the shipped file for now; the copy is tried again next time.
          doc = ReadJsonDocument(shipped);
        }
      }
    }
  } else if (doc.state == JsonFileState::Unreadable || damaged) {
    // Left as it is: the shipped names serve meanwhile.
    const fs::path shipped = DefaultFolder() / path.filename();
    if (!SamePath(shipped, path)) doc = ReadJsonDocument(shipped);
  }
  lightConfig_ = doc.state == JsonFileState::Ok ? std::move(doc.root) : Json::Value();
  loadedLightConfigPath_ = path;
  return lightConfig_;
}

Json::Value& CBasicProfiledata::MutableSettings() { return json::AsObject(settings_); }

LightInfoRecord CBasicProfiledata::GetLightInfo() {
  const Json::Value& info = json::Member(settings_, "LightInfo");
  if (!info.isObject()) {
    lightInfo_ = LightInfoRecord{};
    return lightInfo_;
  }
  LightInfoRecord r = lightInfo_;  // keeps the spare bytes
  r.selectItem = Byte(info, "SelectItem");
  r.light = Level(info, "Light");
  r.speed = Level(info, "Speed");
  r.fx = Byte(info, "Fx");
  r.multiColor = Flag(info, "MultiColor");
  r.red = Byte(info, "Red");
  r.green = Byte(info, "Green");
  r.blue = Byte(info, "Blue");
  r.zzccLedMode = Byte(info, "ZZCCLedMode");
  r.customGroup = static_cast<uint8_t>(json::IntMemberIn(info, "CustomGroup", 0, kMaxCustomGroups - 1));
  lightInfo_ = r;
  return lightInfo_;
}

void CBasicProfiledata::SetLightInfo(const LightInfoRecord& record) {
  lightInfo_ = record;
  Json::Value& info = json::ObjectMember(MutableSettings(), "LightInfo");
  info["SelectItem"] = record.selectItem;
  info["Light"] = record.light;
  info["Speed"] = record.speed;
  info["Fx"] = record.fx;
  // Flags go to the file as the byte's integer value, never as true/false.
  info["MultiColor"] = record.multiColor;
  info["Red"] = record.red;
  info["Green"] = record.green;
  info["Blue"] = record.blue;
  info["ZZCCLedMode"] = record.zzccLedMode;
  info["CustomGroup"] = record.customGroup;
}

std::vector<LightListEntry> CBasicProfiledata::GetLightList() {
  lightList_.clear();
  const Json::Value& list = json::Member(settings_, "LightList");
  if (list.isArray() && list.size() <= kMaxListEntries) {
    lightList_.reserve(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const Json::Value& e = list[i];
      LightListEntry entry;
      if (e.isObject()) {
        entry.mode = Byte(e, "LEDREGMode");
        entry.brightness = Level(e, "LEDBrightness");
        entry.speed = Level(e, "LEDSpeed");
        entry.direction = Flag(e, "LEDDirection");
        entry.multiColor = Flag(e, "LEDMultiColor");
        entry.red = Byte(e, "red");
        entry.green = Byte(e, "green");
        entry.blue = Byte(e, "blue");
        entry.present = 1;
      }
      lightList_.push_back(entry);
    }
  }
  return lightList_;
}

std::vector<LedEffectStep> CBasicProfiledata::GetCustomLightEffect() {
  effectSteps_.clear();
  const Json::Value& lists = json::Member(lightConfig_, "LightInfo");
  const Json::Value& entries = json::Element(lists, static_cast<Json::ArrayIndex>(deviceIndex_));
  const Json::Value& entry = json::Element(entries, lightInfo_.selectItem);
  std::string guid = json::TextMember(entry, "Guid");
  if (!IsSafeEffectName(guid)) {
    if (!guid.empty()) platform::DebugLine(kLog, "effect name refused: " + guid);
    return effectSteps_;
  }
  const std::string fileName = guid + ".light";
  fs::path configFolder = (loadedLightConfigPath_.empty() ? lightConfigPath_ : loadedLightConfigPath_)
                              .parent_path();
  JsonDocument doc;
  if (!configFolder.empty()) doc = ReadJsonDocument(configFolder / fileName);
  if (doc.state != JsonFileState::Ok) {
    fs::path shipped = DefaultFolder();
    if (!shipped.empty()) doc = ReadJsonDocument(shipped / fileName);
  }
  const Json::Value& steps = json::Member(doc.root, "LEDEffectList");
  if (!steps.isArray() || steps.size() > kMaxEffectSteps) return effectSteps_;
  effectSteps_.reserve(steps.size());
  for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
    const Json::Value& s = steps[i];
    LedEffectStep step;
    step.mode = Byte(s, "LEDREGMode");
    step.direction = Byte(s, "LEDDirection");
    step.brightness = Byte(s, "LEDBrightness");
    step.speed = Byte(s, "LEDSpeed");
    step.multiColor = Byte(s, "LEDMultiColor");
    step.red = Byte(s, "red");
    step.green = Byte(s, "green");
    step.blue = Byte(s, "blue");
    step.time = json::IntMember(s, "Time");
    step.cycle = json::IntMember(s, "Cyle");
    effectSteps_.push_back(step);
  }
  return effectSteps_;
}

std::vector<KeyRecord> CBasicProfiledata::GetKeyList() {
  keyList_.clear();
  const Json::Value& list = json::Member(settings_, "KeyList");
  if (list.isArray() && list.size() <= kMaxListEntries) {
    keyList_.reserve(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const uint32_t current = Assignment(list[i], "Assignment");
      const uint32_t defaults = Assignment(list[i], "DefaultAssignment");
      KeyRecord r;
      r.current.code = r.defaults.code = static_cast<uint16_t>(i);
      r.current.type = static_cast<uint8_t>(current >> 16);
      r.current.p1 = static_cast<uint8_t>(current >> 8);
      r.current.p2 = static_cast<uint8_t>(current);
      r.defaults.type = static_cast<uint8_t>(defaults >> 16);
      r.defaults.p1 = static_cast<uint8_t>(defaults >> 8);
      r.defaults.p2 = static_cast<uint8_t>(defaults);
      keyList_.push_back(r);
    }
  }
  return keyList_;
}

void CBasicProfiledata::SetKeyList(const std::vector<KeyRecord>& records) {
  keyList_ = records;
  Json::Value& list = json::ArrayMember(MutableSettings(), "KeyList");
  const size_t count = std::min<size_t>(records.size(), kMaxListEntries);
  for (size_t i = 0; i < count; ++i) {
    json::ObjectElement(list, static_cast<Json::ArrayIndex>(i))["Assignment"] =
        PackAssignment(records[i].current);
  }
}

}  // namespace orvik::settings
