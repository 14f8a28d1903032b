#include "devices/corvane_keyboard_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "devices/key_captions.h"
#include "devices/keyboard_effects.h"
#include "devices/keyboard_key_table.h"
#include "devices/lighting_modes.h"
#include "hid/device_ids.h"
#include "platform/debug_log.h"
#include "settings/json_access.h"
#include "settings/json_file.h"
#include "settings/macro_store.h"

namespace orvik::devices {

using platform::DebugLine;
using platform::LogCategory;
using settings::KeyRecord;
using settings::LightInfoRecord;

namespace {

constexpr uint8_t kCustomMode = ModeNumber(KeyboardMode::Custom);
constexpr int kCustomSlotLimit = 170;
// A write the keyboard did not take is sent again after this long, then
// after twice as long each time it fails again, up to the last wait.
constexpr int kFirstResendMs = 1000;
constexpr int kLastResendMs = 32000;

// The lighting record as the keyboard can take it: the custom group names
// a page of its memory, and one it does not have is its last.
LightInfoRecord ForKeyboard(LightInfoRecord info) {
  info.customGroup = std::min<uint8_t>(info.customGroup, kCustomGroups - 1);
  return info;
}

KeyRecord DefaultRecord(int key) {
  const KeyAssignment& a = DefaultKeyTable()[static_cast<size_t>(key)];
  KeyRecord r;
  r.current = {static_cast<uint16_t>(key), a.type, a.p1, a.p2, 0};
  r.defaults = r.current;
  return r;
}

std::vector<std::string> Names(const Json::Value& list, const char* key) {
  std::vector<std::string> names;
  if (!list.isArray()) return names;
  for (Json::ArrayIndex i = 0; i < list.size() && i < settings::kMaxListEntries; ++i) {
    names.push_back(settings::json::TextMember(list[i], key));
  }
  return names;
}

}  // namespace

CCorvaneKeyboardDevice::CCorvaneKeyboardDevice(platform::HidPlatform* platform)
    : CCorvaneUSBDevice(hid::DeviceKind::Keyboard, platform) {
  effectCount_ = 0;
}

// The threads run this class's operations: they stop before it goes.
CCorvaneKeyboardDevice::~CCorvaneKeyboardDevice() {
  Shutdown();
}

// ------------------------------------------------------------------ requests

void CCorvaneKeyboardDevice::RequestSystemSettings(const settings::KeyboardSystemRecord& record,
                                                   bool send, int screenWidth, int screenHeight) {
  (void)Post([this, record, send, screenWidth, screenHeight] {
    // The profile keeps the user's choice either way; a keyboard that did
    // not take it keeps its whole old block and gets the profile's at the
    // next connection.
    SetSystemRecord(record);
    SaveProfile();
    if (!send) return;
    const int sent = SendSettings(0, 0, screenWidth, screenHeight);
    if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
  });
}

void CCorvaneKeyboardDevice::RequestPaintKey(int led) {
  (void)Post([this, led] {
    const int sent = PaintKey(led);
    if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
  });
}

void CCorvaneKeyboardDevice::RequestKeyRecord(int key, const settings::KeyRecord& record) {
  (void)Post([this, key, record] {
    StoreKeyRecord(key, record);
    PostEvent(DeviceEvent::Changed);
  });
}

void CCorvaneKeyboardDevice::RequestSaveKeys() {
  (void)Post([this] {
    // A key naming a macro the list no longer has would run whatever the
    // keyboard holds at that number: it goes back to its default first.
    CheckMacroKeys();
    int macros = 0;
    int sent = SendMacros(&macros);
    if (sent == hid::COMM_OK && macros != 0) {
      // The macros are not on the keyboard: a key table naming them would
      // run whatever the keyboard still holds. The profile keeps the keys;
      // the next connection sends them.
      SaveProfile();
      PostEvent(DeviceEvent::MacrosWritten, macros);
      PostEvent(DeviceEvent::Changed);
      return;
    }
    if (sent == hid::COMM_OK) {
      sent = SendProfileKeyTable(0);
    } else {
      OweWrites(false, true, sent);  // the key table waits for the macros
    }
    // The user's assignment is kept whatever the keyboard answered: what it
    // did not take is sent again (ResendOwed, and every connection).
    SaveProfile();
    PostEvent(DeviceEvent::Changed);
    if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
  });
}

void CCorvaneKeyboardDevice::RequestReloadMacroNames() {
  (void)Post([this] {
    LoadNameLists();
    PostEvent(DeviceEvent::Changed);
  });
}

void CCorvaneKeyboardDevice::RequestMacroDeleted(int number) {
  (void)Post([this, number] {
    std::vector<KeyRecord> list = GetKeyList();
    if (settings::FixMacroKeys(list, number)) {
      profile_.SetKeyList(list);
      {
        std::lock_guard<std::mutex> lock(stateLock_);
        keyList_ = list;
      }
      SaveProfile();
    }
    LoadNameLists();
  });
  RequestSaveKeys();
}

void CCorvaneKeyboardDevice::RequestSelectEffect(int effect, int screenWidth, int screenHeight) {
  // Game events may come in bursts: the newest replaces one still waiting,
  // so the keyboard takes the last one at once instead of every one in turn.
  (void)PostNewest(Superseded::EffectSelection, [this, effect, screenWidth, screenHeight] {
    if (effect < 0 || effect >= 64 || (gameEffects_.load() >> effect & 1) == 0) return;
    settings::LightInfoRecord info = profile_.GetLightInfo();
    info.selectItem = static_cast<uint8_t>(effect);
    profile_.SetLightInfo(info);
    // The custom mode's colours go first; a keyboard that did not take
    // them gets no settings that would show them.
    int sent = ApplyLighting();
    if (sent == hid::COMM_OK) sent = SendSettings(0, 0, screenWidth, screenHeight);
    PostEvent(DeviceEvent::Changed);
    if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
  });
}

void CCorvaneKeyboardDevice::RequestLightInfo(const settings::LightInfoRecord& record,
                                              int screenWidth, int screenHeight) {
  (void)Post([this, record, screenWidth, screenHeight] {
    // The profile keeps the choice either way; a keyboard that did not take
    // it gets it again at the next connection.
    SetLightInfo(record);
    SaveProfile();
    int sent = ApplyLighting();
    if (sent == hid::COMM_OK) sent = SendSettings(0, 0, screenWidth, screenHeight);
    PostEvent(DeviceEvent::Changed);
    if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
  });
}

void CCorvaneKeyboardDevice::RequestCustomGroup(int group) {
  (void)Post([this, group] {
    SetCustomGroup(group);
    SaveProfile();
    const int sent = LoadCustomColors();
    PostEvent(DeviceEvent::Changed);
    if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
  });
}

void CCorvaneKeyboardDevice::RequestFillCustom(bool on) {
  (void)Post([this, on] {
    const int sent = FillCustom(on);
    PostEvent(DeviceEvent::Changed);
    if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
  });
}

void CCorvaneKeyboardDevice::RequestCheckMacroKeys() {
  (void)Post([this] { CheckMacroKeys(); });
}

// --------------------------------------------------------------------- state

KeyboardView CCorvaneKeyboardDevice::View() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return {keyList_,     systemStages_, macroNames_, layout_, profileDisplayName_,
          effectNames_, effectVisible_};
}

std::vector<KeyRecord> CCorvaneKeyboardDevice::GetKeyList() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return keyList_;
}

settings::KeyboardSystemRecord CCorvaneKeyboardDevice::GetSystemRecord() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return systemStages_;
}

std::vector<std::string> CCorvaneKeyboardDevice::GetMacroNames() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return macroNames_;
}

int CCorvaneKeyboardDevice::GetLayout() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return layout_;
}

KeyboardSettings CCorvaneKeyboardDevice::GetSettings() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return settings_;
}

SettingsBlock CCorvaneKeyboardDevice::GetSettingsRead() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return settingsRead_;
}

hid::DeviceInfo CCorvaneKeyboardDevice::GetDeviceInfoRecord() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return deviceInfo_;
}

std::array<uint8_t, kKeyBlockBytes> CCorvaneKeyboardDevice::GetKeyBlock() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return deviceKeyBlock_;
}

std::array<uint8_t, kKeyBlockBytes> CCorvaneKeyboardDevice::GetLedSlots() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return ledSlots_;
}

// ---------------------------------------------------------------- connection

int CCorvaneKeyboardDevice::LayoutForProduct(uint16_t productId) {
  for (const hid::KeyboardModel& model : hid::kKeyboardModels) {
    if (model.productId == productId) return model.layout;
  }
  return -1;
}

void CCorvaneKeyboardDevice::OnConnected() {
  // What an earlier connection owed is sent whole by this one's profile
  // write.
  owedMacros_ = false;
  owedKeyTable_ = false;
  resendDelayMs_ = 0;
  CancelResend();
  ReadDeviceTables();
  LoadProfile();
  LoadNameLists();
  const int layout = LayoutForProduct(DeviceEntry().productId);
  if (layout >= 0) {
    std::lock_guard<std::mutex> lock(stateLock_);
    layout_ = layout;
  }
  StartLightingThread();
  PostEvent(DeviceEvent::Connected);
  PostToHost(MSG_PROFILE_READ, 0, 0);
}

namespace {

// A device-information record a key table can be built from: at least one
// key, and a key block the channel can carry.
bool UsableDeviceInfo(const hid::DeviceInfo& info) {
  const int keys = info.KeyCount();
  return keys > 0 && static_cast<uint32_t>(keys) * 3 <= hid::kMaxBlockSize;
}

}  // namespace

int CCorvaneKeyboardDevice::ReadDeviceTables() {
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;  // what the channel answers when closed
  // Read into locals: the tables of the last good read stay until a whole
  // new set has arrived, so a lost reply never leaves empty key maps.
  hid::DeviceInfo info{};
  std::array<uint8_t, kKeyBlockBytes> keys{};
  std::array<uint8_t, kKeyBlockBytes> leds{};
  const int result = RunConfigSequence("device tables", [&] {
    int r = comm_.GetDeviceInfo(&info);
    if (r != hid::COMM_OK) return r;
    // A key block the channel cannot carry (more than 170 keys) or no keys
    // at all: nothing to map; asking again would not change the answer.
    if (!UsableDeviceInfo(info) ||
        comm_.SetBlockSize(static_cast<uint32_t>(info.KeyCount()) * 3) != 1) {
      return static_cast<int>(hid::COMM_OUT_OF_RANGE);
    }
    keys.fill(0);
    if ((r = comm_.ReadKeyMap(keys.data())) != hid::COMM_OK) return r;
    leds.fill(0);
    return comm_.ReadLedMap(leds.data());
  });
  if (result != hid::COMM_OK) {
    DebugLine(LogCategory::Devices,
              tablesRead_ ? "device tables not read; the last ones read stay in use"
                          : "device tables not read; key tables are not written until they are");
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    deviceInfo_ = info;
    deviceKeyBlock_ = keys;
    ledSlots_ = leds;
  }
  deviceInfoRead_ = true;
  tablesRead_ = true;
  tablesKeyCount_ = info.KeyCount();
  const auto& attributes = comm_.Hid().Attributes();
  PostToHost(MSG_FIRMWARE_VERSION, attributes.productId, attributes.versionNumber);
  BuildKeyMaps();
  return result;
}

bool CCorvaneKeyboardDevice::RefreshDeviceInfo() {
  hid::DeviceInfo info{};
  if (comm_.GetDeviceInfo(&info) == hid::COMM_OK && UsableDeviceInfo(info)) {
    std::lock_guard<std::mutex> lock(stateLock_);
    deviceInfo_ = info;
    deviceInfoRead_ = true;
    return true;
  }
  DebugLine(LogCategory::Devices, "device information not read; the last one read stays in use");
  return false;
}

namespace {

constexpr const char* kKeyPositionFile = "key_positions.config";
constexpr const char* kKeyPositionsMember = "KeyPositions";

std::string ModelKey(uint16_t vendorId, uint16_t productId, int keys) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%04x:%d", vendorId, productId, keys);
  return text;
}

// The positions of one model as kept in the file: position of key index i
// at element i, 255 for a key not learnt. A list that is not one the
// program wrote (a position outside the model's keys, two keys at one
// position) is not used.
std::map<int, int> ReadPositions(const Json::Value& list, int keys) {
  std::map<int, int> learnt;
  if (!list.isArray()) return learnt;
  std::vector<bool> taken(static_cast<size_t>(std::max(keys, 0)), false);
  for (Json::ArrayIndex i = 0; i < list.size() && i < kKeyboardKeyCount; ++i) {
    if (!list[i].isInt()) return {};
    const int pos = list[i].asInt();
    if (pos == kNoPosition) continue;
    if (pos < 0 || pos >= keys || taken[static_cast<size_t>(pos)]) return {};
    taken[static_cast<size_t>(pos)] = true;
    learnt[static_cast<int>(i)] = pos;
  }
  return learnt;
}

}  // namespace

std::map<int, int>& CCorvaneKeyboardDevice::LearntPositions(const std::string& model, int keys) {
  auto known = learntPositions_.find(model);
  if (known != learntPositions_.end()) return known->second;
  std::map<int, int>& learnt = learntPositions_[model];
  const std::filesystem::path folder = GetDataFolder();
  if (folder.empty()) return learnt;
  const Json::Value root = settings::ReadJsonFile(folder / kKeyPositionFile);
  learnt = ReadPositions(
      settings::json::Member(settings::json::Member(root, kKeyPositionsMember), model.c_str()),
      keys);
  return learnt;
}

void CCorvaneKeyboardDevice::SaveLearntPositions(const std::string& model) {
  const std::filesystem::path folder = GetDataFolder();
  if (folder.empty()) return;
  const std::filesystem::path path = folder / kKeyPositionFile;
  settings::JsonDocument doc = settings::ReadJsonDocument(path);
  // A file that could not be read may be fine: it is not replaced.
  if (doc.state == settings::JsonFileState::Unreadable) {
    DebugLine(LogCategory::Devices, "key positions not saved: cannot read " + path.string());
    return;
  }
  Json::Value& root = doc.root;
  Json::Value list(Json::arrayValue);
  const std::map<int, int>& learnt = learntPositions_[model];
  for (int key = 0; key < kKeyboardKeyCount; ++key) {
    const auto known = learnt.find(key);
    list.append(known == learnt.end() ? kNoPosition : known->second);
  }
  settings::json::ObjectMember(settings::json::AsObject(root), kKeyPositionsMember)[model] = list;
  // Unsaved, the positions still serve while the program runs.
  if (!settings::WriteJsonFile(path, root)) {
    DebugLine(LogCategory::Devices, "key positions not saved to " + path.string());
  }
}

void CCorvaneKeyboardDevice::BuildKeyMaps() {
  // Positions are found from the factory assignments while the keyboard
  // holds them, and kept: a key remapped since (by any profile) then still
  // has its position, so every profile's table reaches every key.
  const int keys = deviceInfo_.KeyCount();
  const hid::SupportedDeviceEntry entry = DeviceEntry();
  const std::string model = ModelKey(entry.vendorId, entry.productId, keys);
  std::map<int, int>& learnt = LearntPositions(model, keys);
  if (LearnKeyPositions(deviceKeyBlock_, keys, learnt)) SaveLearntPositions(model);
  KeyMaps maps = devices::BuildKeyMaps(deviceKeyBlock_, ledSlots_, keys, learnt);
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  keyToPosition_ = std::move(maps.keyToPosition);
  keyToLed_ = std::move(maps.keyToLed);
}

std::map<int, int> CCorvaneKeyboardDevice::GetKeyToPosition() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return keyToPosition_;
}

std::map<int, int> CCorvaneKeyboardDevice::GetKeyToLed() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return keyToLed_;
}

// ------------------------------------------------------------------- profile

void CCorvaneKeyboardDevice::SetProfilePaths() {
  const std::filesystem::path folder = GetDataFolder();
  const std::string profileName = GetProfileFileName();
  if (folder.empty() || profileName.empty()) return;
  profile_.SetDefaultPath(GetDefaultProfilePath());
  profile_.SetProfilePath(folder / (profileName + ".Json"));
  profile_.SetLightConfigPath(folder / (configName_ + ".config"));
  profile_.Load(profile_.GetProfilePath());
  if (auto problem = profile_.TakeFileProblem()) ReportFileProblem(*problem);
  profile_.LoadLightConfig(profile_.GetLightConfigPath());
}

void CCorvaneKeyboardDevice::CompleteKeyList(std::vector<KeyRecord>& list) const {
  // A short or missing key list is completed from the factory assignments,
  // so every key index has its record; so is a key whose entry holds no
  // assignment (type 0: this program never stores one, and the keyboard
  // would take it as a disabled key).
  if (list.size() > static_cast<size_t>(kKeyboardKeyCount)) list.resize(kKeyboardKeyCount);
  for (size_t k = 0; k < list.size(); ++k) {
    const KeyRecord factory = DefaultRecord(static_cast<int>(k));
    if (list[k].current.type == 0) list[k].current = factory.current;
    if (list[k].defaults.type == 0) list[k].defaults = factory.defaults;
  }
  for (int k = static_cast<int>(list.size()); k < kKeyboardKeyCount; ++k) {
    list.push_back(DefaultRecord(k));
  }
}

void CCorvaneKeyboardDevice::TakeProfile() {
  std::vector<KeyRecord> list = profile_.GetKeyList();
  CompleteKeyList(list);
  ApplyLighting();
  const settings::KeyboardSystemRecord system = profile_.GetSystemRecord();
  std::lock_guard<std::mutex> lock(stateLock_);
  keyList_ = std::move(list);
  systemStages_ = system;
}

int CCorvaneKeyboardDevice::LoadProfile() {
  SetProfilePaths();
  TakeProfile();
  return 1;
}

std::string CCorvaneKeyboardDevice::GetProfileName() const {
  const Json::Value root = settings::ReadJsonFile(profile_.GetProfilePath());
  return settings::json::TextMember(root, "profilename");
}

void CCorvaneKeyboardDevice::SaveProfile() {
  if (profile_.Save()) return;
  // The settings stay in memory and on the keyboard; the user is told.
  if (auto problem = profile_.TakeFileProblem()) ReportFileProblem(*problem);
}

void CCorvaneKeyboardDevice::SetDeviceIndex(int index) {
  CCorvaneUSBDevice::SetDeviceIndex(index);
  profile_.SetDeviceIndex(0);
}

void CCorvaneKeyboardDevice::SetLightInfo(LightInfoRecord record) {
  CCorvaneUSBDevice::SetLightInfo(record);
  profile_.SetLightInfo(record);
}

void CCorvaneKeyboardDevice::RestoreDefaults() {
  profile_.Load(GetDefaultProfilePath());
  TakeProfile();
  SaveProfile();
}

// ------------------------------------------------------------------ lighting

int CCorvaneKeyboardDevice::StartMode(uint8_t mode) {
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    engine_.StartMode(mode);
  }
  // The custom mode shows the user's own colours: they are loaded before its
  // step runs, which then only sets the levels.
  return mode == kCustomMode ? LoadCustomColors() : hid::COMM_OK;
}

void CCorvaneKeyboardDevice::StepBreathing() {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  engine_.StepBreathing(lightInfo_);
}

void CCorvaneKeyboardDevice::StepStatic() {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  engine_.StepStatic(lightInfo_);
}

int CCorvaneKeyboardDevice::LoadCustomColors() {
  const int group = profile_.GetCustomGroupIndex();
  // A group that is missing or damaged leaves its keys dark, and says so.
  const CustomGroupColours read = ReadCustomGroup(profile_.GetSettings(), group, ledCount_);
  if (!read.problem.empty()) DebugLine(LogCategory::Devices, read.problem);
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    for (size_t i = 0; i < read.colours.size(); ++i) {
      lighting_.SetLed(static_cast<int>(i), read.colours[i]);
    }
  }
  return SendCustomColors();
}

void CCorvaneKeyboardDevice::SetCustomGroup(int group) {
  if (group < 0 || group >= kCustomGroups) return;
  profile_.SetCustomGroupIndex(group);
  LightInfoRecord info = GetLightInfoRecord();
  info.customGroup = static_cast<uint8_t>(group);
  SetLightInfo(info);
}

int CCorvaneKeyboardDevice::FillCustom(bool on) {
  const LightInfoRecord info = GetLightInfoRecord();
  std::vector<LedColor> frame;
  {
    // The levels are the lighting thread's: only the colours change.
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    for (int led = 0; led < ledCount_; ++led) {
      LedColor colour = lighting_.GetLed(led);
      colour.red = on ? info.red : 0;
      colour.green = on ? info.green : 0;
      colour.blue = on ? info.blue : 0;
      lighting_.SetLed(led, colour);
    }
    frame = lighting_.Snapshot();
  }
  WakeLighting();
  const int sent = SendCustomColors();
  KeepCustomColors(frame, info);
  return sent;
}

int CCorvaneKeyboardDevice::ApplyLighting() {
  const LightInfoRecord info = ForKeyboard(profile_.GetLightInfo());
  uint8_t previousMode = 0;
  uint8_t previousBrightness = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    previousMode = settings_[keyboard_setting::kMode];
    previousBrightness = settings_[keyboard_setting::kBrightness];
    lightInfo_ = info;
    settings_[keyboard_setting::kMode] = info.selectItem;
    settings_[keyboard_setting::kBrightness] = info.light;
    settings_[keyboard_setting::kSpeed] = info.speed;
    settings_[keyboard_setting::kDirection] = info.fx;
    settings_[keyboard_setting::kMultiColor] = info.multiColor;
    settings_[keyboard_setting::kRed] = info.red;
    settings_[keyboard_setting::kGreen] = info.green;
    settings_[keyboard_setting::kBlue] = info.blue;
  }
  int sent = hid::COMM_OK;
  if (info.selectItem != previousMode) {
    sent = StartMode(info.selectItem);
  } else if (info.selectItem == kCustomMode && info.light != previousBrightness) {
    // The custom colours go to the keyboard at the brightness's level.
    sent = SendCustomColors();
  }
  const std::vector<settings::LightListEntry> list = profile_.GetLightList();
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    std::lock_guard<std::mutex> listLock(lightListLock_);
    for (auto& record : keyLights_) record.fill(0);
    for (size_t i = 0; i < list.size() && i < keyLights_.size(); ++i) {
      static_assert(sizeof(settings::LightListEntry) <= sizeof(KeyLightRecord));
      std::memcpy(keyLights_[i].data(), &list[i], sizeof(settings::LightListEntry));
    }
    keyLightPlayer_.Load(keyLights_, NowMs());
  }
  // The items the player cannot run are left out and the others play; in
  // the modes that play the list, the log names what was left out and why
  // the keys are dark when nothing is left.
  PlayableEffects playable = PlayableEffectList(profile_.GetCustomLightEffect());
  std::vector<settings::LedEffectStep> steps = std::move(playable.items);
  if (IsEffectListMode(info.selectItem)) {
    const std::string what = "custom effect list of mode " + std::to_string(info.selectItem);
    for (const std::string& skipped : playable.skipped) {
      DebugLine(LogCategory::Devices, what + ": skipped " + skipped);
    }
    if (steps.empty() && !playable.skipped.empty()) {
      DebugLine(LogCategory::Devices, what + ": nothing left to play: keys off");
    } else if (steps.empty()) {
      DebugLine(LogCategory::Devices, "no custom effect list for mode " +
                                          std::to_string(info.selectItem) +
                                          " (missing, unreadable or empty): keys off");
    }
  }
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  if (info.selectItem == ModeNumber(KeyboardMode::Lines)) lighting_.hues.fill(0);
  lighting_.stepCounter = 0;
  effectList_ = std::move(steps);
  effectCount_ = static_cast<int>(effectList_.size());
  effectPosition_ = 0;
  effectPlayer_.Start(NowMs());
  WakeLighting();
  return sent;
}

int CCorvaneKeyboardDevice::LightingThreshold() const {
  return 0;
}

bool CCorvaneKeyboardDevice::FrameMayRest() const {
  switch (static_cast<KeyboardMode>(settings_[keyboard_setting::kMode])) {
    case KeyboardMode::Static:
    case KeyboardMode::PresetColor:
    case KeyboardMode::Custom:
    case KeyboardMode::Off:
    case KeyboardMode::PressLight:
    case KeyboardMode::ReactiveRipple:
    case KeyboardMode::ReactiveSingle:
    case KeyboardMode::PressRipple:
      return true;
    default:
      return false;
  }
}

void CCorvaneKeyboardDevice::RunLightingStep() {
  // The lighting thread holds lightLock.
  const uint32_t now = NowMs();
  engine_.Pass(settings_[keyboard_setting::kMode], settings_[keyboard_setting::kSpeed], lightInfo_,
               effectPlayer_, effectList_, effectCount_, effectPosition_, now);
  std::lock_guard<std::mutex> listLock(lightListLock_);
  keyLightPlayer_.Apply(keyLights_, now);
}

std::vector<uint8_t> CCorvaneKeyboardDevice::CustomColorPage(const std::vector<LedColor>& frame,
                                                             const LightInfoRecord& info) const {
  // The keyboard shows the page as it is: every colour goes at the level the
  // custom effect gives its keys for the brightness. The levels in the
  // frame are the on-screen preview's (0 until the lighting thread has
  // stepped, and while the page is not shown), so they are not used.
  std::vector<LedColor> levelled = frame;
  const uint8_t level = BrightnessScale(info.light);
  for (LedColor& colour : levelled) colour.alpha = level;
  return BuildCustomColorPage(levelled, GetKeyToLed(), true, kCustomSlotLimit);
}

void CCorvaneKeyboardDevice::KeepCustomColors(const std::vector<LedColor>& frame,
                                              const LightInfoRecord& info) {
  // The panel always has the record's group selected (it shows the record),
  // unless the record names a group the panel does not offer.
  if (info.customGroup >= kCustomGroups) return;
  profile_.SetCustomColors(frame, info.customGroup);
  SaveProfile();
}

int CCorvaneKeyboardDevice::PaintKey(int led) {
  LightInfoRecord info = GetLightInfoRecord();
  if (info.selectItem != kCustomMode || led < 0 || led >= ledCount_) return hid::COMM_OK;
  std::vector<LedColor> frame;
  {
    // The lighting thread sets the levels meanwhile: change the colour only.
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    LedColor colour = lighting_.GetLed(led);
    colour.red = info.red;
    colour.green = info.green;
    colour.blue = info.blue;
    lighting_.SetLed(led, colour);
    frame = lighting_.Snapshot();
  }
  WakeLighting();
  KeepCustomColors(frame, info);
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;  // what the channel answers when closed
  if (comm_.IsWireless()) return hid::COMM_OK;     // the receiver does not carry the page
  const std::vector<uint8_t> page = CustomColorPage(frame, info);
  // A chunk boundary falls inside a colour: a page left half written would
  // show a mixed colour, so a lost reply sends the whole page again.
  return RunWithRetry("custom colours", [&] {
    return comm_.WriteCustomLight(page.data(), static_cast<uint32_t>(page.size()), info.customGroup,
                                  kCustomPageBytes);
  });
}

int CCorvaneKeyboardDevice::SendCustomColors() {
  const LightInfoRecord info = GetLightInfoRecord();
  if (info.selectItem != kCustomMode) return hid::COMM_OK;
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;  // what the channel answers when closed
  if (comm_.IsWireless()) return hid::COMM_OK;     // the receiver does not carry the page
  const std::vector<uint8_t> page = CustomColorPage(lighting_.Snapshot(), info);
  return RunWithRetry("custom colours", [&] {
    return comm_.WriteCustomLight(page.data(), static_cast<uint32_t>(page.size()), info.customGroup,
                                  kCustomPageBytes);
  });
}

// ----------------------------------------------------------- settings read-back

void CCorvaneKeyboardDevice::SyncFromDevice() {
  ReadSettings();
  LoadNameLists();
  PostEvent(DeviceEvent::Changed);
}

int CCorvaneKeyboardDevice::ReadSettings() {
  comm_.SetSynchro(false);
  savedSettings_ = settings_;
  if (!comm_.IsOpen()) return -1;
  uint8_t active = 0;
  SettingsBlock block{};
  // A read that fails leaves the settings and the profile as they were: a
  // buffer the keyboard did not fill is not its settings.
  if (comm_.ReadParams(&active, 1, 0) != hid::COMM_OK) return -1;
  if (comm_.ReadParams(block.data(), static_cast<uint32_t>(block.size()),
                       static_cast<uint32_t>(active) * kSettingsStride) != hid::COMM_OK) {
    return -1;
  }
  bool modeChanged = false;
  LightInfoRecord info{};
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    settings_[keyboard_setting::kActiveProfile] = active;
    settingsRead_ = block;
    // Byte 16 of the block read is not kept.
    settingsRead_[16] = 0;
    info = lightInfo_;
    settings::KeyboardSystemRecord system = GetSystemRecord();
    modeChanged = TakeOverSettingsBlock(block, settings_, info, system);
    lightInfo_ = info;
    std::lock_guard<std::mutex> stateLock(stateLock_);
    systemStages_ = system;
  }
  // The keyboard chose the mode itself: a custom page it did not take is
  // logged (RunWithRetry) and the read-back goes on.
  if (modeChanged) (void)StartMode(info.selectItem);
  profile_.SetSystemRecord(GetSystemRecord());
  profile_.SetLightInfo(info);
  SaveProfile();
  return active;
}

void CCorvaneKeyboardDevice::SetSystemStages(const std::array<uint32_t, 3>& words) {
  settings::KeyboardSystemRecord s{};
  s.repeat = static_cast<uint16_t>(words[0]);
  s.repeatDelay = static_cast<uint16_t>(words[0] >> 16);
  s.key6Flag = static_cast<uint16_t>(words[1]);
  s.pollingRate = static_cast<uint16_t>(words[1] >> 16);
  s.wFlag = static_cast<uint16_t>(words[2]);
  s.winFlag = static_cast<uint16_t>(words[2] >> 16);
  SetSystemRecord(s);
}

void CCorvaneKeyboardDevice::SetSystemRecord(const settings::KeyboardSystemRecord& record) {
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    systemStages_ = record;
  }
  profile_.SetSystemRecord(record);
}

std::array<uint32_t, 3> CCorvaneKeyboardDevice::GetSystemStages() const {
  const settings::KeyboardSystemRecord s = GetSystemRecord();
  return {s.repeat | (uint32_t{s.repeatDelay} << 16), s.key6Flag | (uint32_t{s.pollingRate} << 16),
          s.wFlag | (uint32_t{s.winFlag} << 16)};
}

// --------------------------------------------------------------------- names

void CCorvaneKeyboardDevice::LoadNameLists() {
  const std::filesystem::path folder = GetDataFolder();
  std::vector<std::string> macroNames;
  if (!folder.empty()) {
    const Json::Value macros = settings::ReadJsonFile(folder / "macro.config");
    macroNames = Names(settings::json::Member(macros, "MacroInfo"), "MacroName");
  }
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    macroNames_ = std::move(macroNames);
  }
  const auto index = static_cast<Json::ArrayIndex>(std::max(deviceIndex_, 0));
  const Json::Value defaults =
      settings::ReadJsonFile(GetDefaultDataFolder() / "default_light.json");
  const Json::Value& defaultList =
      settings::json::Element(settings::json::Member(defaults, "DefaultLightName"), index);
  if (defaultList.isArray()) {
    defaultLightNames_ = Names(defaultList, "LightName");
    defaultLightVisible_.clear();
    uint64_t effects = 0;
    for (Json::ArrayIndex i = 0; i < defaultList.size() && i < settings::kMaxListEntries; ++i) {
      const bool visible = settings::json::BoolMember(defaultList[i], "visible");
      defaultLightVisible_.push_back(visible ? 1 : 0);
      if (visible && i < 64) effects |= uint64_t{1} << i;
    }
    gameEffects_ = effects;
    std::lock_guard<std::mutex> lock(stateLock_);
    effectNames_ = defaultLightNames_;
    effectVisible_ = defaultLightVisible_;
  }
  const Json::Value& areaList =
      settings::json::Element(settings::json::Member(defaults, "AreaLightName"), index);
  if (areaList.isArray()) areaLightNames_ = Names(areaList, "LightName");
  if (!folder.empty()) {
    const Json::Value user = settings::ReadJsonFile(folder / "velto_light.config");
    const Json::Value& userList =
        settings::json::Element(settings::json::Member(user, "LightInfo"), index);
    if (userList.isArray()) userLightNames_ = Names(userList, "LightName");
  }
}

void CCorvaneKeyboardDevice::StoreKeyRecord(int key, const KeyRecord& record) {
  std::vector<KeyRecord> list = GetKeyList();
  if (key < 0 || static_cast<size_t>(key) >= list.size()) return;
  list[static_cast<size_t>(key)] = record;
  profile_.SetKeyList(list);
  std::lock_guard<std::mutex> lock(stateLock_);
  keyList_ = std::move(list);
}

void CCorvaneKeyboardDevice::CheckMacroKeys() {
  // Without a macro list that could be read, no macro can be told missing:
  // the keys keep their macros.
  const std::filesystem::path folder = GetDataFolder();
  if (folder.empty()) return;
  const settings::JsonFileState macroList =
      settings::ReadJsonDocument(folder / "macro.config").state;
  if (macroList != settings::JsonFileState::Ok && macroList != settings::JsonFileState::Absent &&
      macroList != settings::JsonFileState::Empty) {
    DebugLine(LogCategory::Devices, std::string("macro keys not checked: macro.config ") +
                                        settings::ToString(macroList));
    return;
  }
  LoadNameLists();
  const size_t n = GetMacroNames().size();
  std::vector<KeyRecord> list = GetKeyList();
  bool changed = false;
  for (KeyRecord& record : list) {
    if ((record.current.type == 0x70 || record.current.type == 0x71) && record.current.p1 >= n) {
      record.current = record.defaults;
      changed = true;
    }
  }
  if (changed) {
    profile_.SetKeyList(list);
    {
      std::lock_guard<std::mutex> lock(stateLock_);
      keyList_ = std::move(list);
    }
    SaveProfile();
    PostEvent(DeviceEvent::Changed);
  }
}

void CCorvaneKeyboardDevice::OnDeviceEvent(uint32_t code) {
  CCorvaneUSBDevice::OnDeviceEvent(code);
  if (code >= 0x0500 && code <= 0x05FF) OnKeyEvent(static_cast<int>(code - 0x0500), kKeyPress);
  if (code >= 0x0600 && code <= 0x06FF) OnKeyEvent(static_cast<int>(code - 0x0600), kKeyRelease);
}

void CCorvaneKeyboardDevice::OnKeyEvent(int position, int kind) {
  int key = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    for (const auto& [index, pos] : keyToPosition_) {
      if (pos == position) {
        key = index;
        break;
      }
    }
  }
  if (key < 0) return;
  WakeLighting();
  if (kind == kKeyPress) {
    ReactiveKey(key, kKeyPress);
    ReactiveKey(key, kKeyRelease);
  } else if (kind == kKeyRelease) {
    ReactiveKey(key, kKeyRelease);
  }
}

void CCorvaneKeyboardDevice::ReactiveKey(int key, int kind) {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  engine_.ReactiveKey(settings_[keyboard_setting::kMode], key, kind);
  lastEventKey_ = key;
  if (kind == kKeyPress) ++keyEvents_;
}

// -------------------------------------------------------------------- writes

int CCorvaneKeyboardDevice::SendKeyTable(int profile, const std::vector<KeyRecord>& keyRecords) {
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;  // what the channel answers when closed
  (void)RefreshDeviceInfo();                       // on failure the last record read stays
  // The block starts from the keyboard's own, so a block built without it
  // would disable every key the program does not know, or all of them.
  if (!tablesRead_) {
    DebugLine(LogCategory::Devices, "key table not written: the keyboard's tables were never read");
    return kSendRefused;
  }
  const int keys = GetDeviceInfoRecord().KeyCount();
  if (keys != tablesKeyCount_ || comm_.SetBlockSize(static_cast<uint32_t>(keys) * 3) != 1) {
    DebugLine(LogCategory::Devices,
              "key table not written: the key count changed since the tables were read");
    return kSendRefused;
  }
  const std::vector<uint8_t> patched =
      PatchKeyBlock(GetKeyBlock(), keys, GetKeyToPosition(), keyRecords);
  // The channel sends its block size from the buffer: keep it 512 bytes.
  std::array<uint8_t, kKeyBlockBytes> block{};
  std::copy(patched.begin(), patched.end(), block.begin());
  const int sent = RunConfigSequence(
      "key table", [&] { return comm_.WriteKeyMap(block.data(), static_cast<uint32_t>(profile)); });
  // A table cut short leaves the keyboard with the first chunks of this one
  // and the rest of the one before: it is owed whole.
  if (sent == hid::COMM_OK) {
    owedKeyTable_ = false;
  } else {
    OweWrites(false, true, sent);
  }
  return sent;
}

int CCorvaneKeyboardDevice::WriteKeyTable(int profile, const std::vector<KeyRecord>& keyRecords) {
  // 1 once the table was built and sent (a failure on the wire is logged),
  // 0 when it was not built.
  if (!comm_.IsOpen()) return 0;
  return SendKeyTable(profile, keyRecords) == kSendRefused ? 0 : 1;
}

int CCorvaneKeyboardDevice::SendProfileKeyTable(int profile) {
  return SendKeyTable(profile, GetKeyList());
}

int CCorvaneKeyboardDevice::WriteProfileKeyTable(int profile) {
  return WriteKeyTable(profile, GetKeyList());
}

int CCorvaneKeyboardDevice::SendSettings(int profile, int value, int, int) {
  const settings::KeyboardSystemRecord system = profile_.GetSystemRecord();
  const LightInfoRecord info = ForKeyboard(profile_.GetLightInfo());
  const SettingsBlock block = BuildSettingsBlock(static_cast<uint8_t>(value), info, system);
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;  // what the channel answers when closed
  return RunConfigSequence("settings", [&] {
    return comm_.WriteParams(block.data(), static_cast<uint32_t>(block.size()),
                             static_cast<uint32_t>(std::max(profile, 0)) * kSettingsStride);
  });
}

int CCorvaneKeyboardDevice::WriteSettings(int profile, int value, int, int screenWidth,
                                          int screenHeight) {
  // Its callers read 1 whatever happened on the wire (a failure is logged).
  SendSettings(profile, value, screenWidth, screenHeight);
  return 1;
}

int CCorvaneKeyboardDevice::SendMacros(int* macroResult) {
  int unused = 0;
  int& result = macroResult ? *macroResult : unused;
  result = 0;
  if (comm_.IsOpen()) (void)RefreshDeviceInfo();  // on failure the last record read stays
  // The capacity comes from the device information: without one ever read,
  // every set of macros would look too large for the keyboard.
  if (!deviceInfoRead_) {
    DebugLine(LogCategory::Devices, "macros not written: the device information was never read");
    return kSendRefused;
  }
  const uint32_t capacity = GetDeviceInfoRecord().MacroCapacityBytes();
  MacroImage image = BuildMacroImage(GetDataFolder(), capacity);
  result = image.result;
  // Macros that do not fit are told by the result; nothing is sent.
  if (image.result != 0 || image.bytes.empty()) {
    owedMacros_ = false;  // nothing left to send of it
    return hid::COMM_OK;
  }
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;
  const int sent = RunConfigSequence("macros", [&] {
    return comm_.WriteMacros(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
  });
  if (sent == hid::COMM_OK) {
    owedMacros_ = false;
  } else {
    OweWrites(true, false, sent);
  }
  return sent;
}

void CCorvaneKeyboardDevice::OweWrites(bool macros, bool keyTable, int result) {
  // A device that went away gets everything from its next first contact; a
  // write that could not be built is not worth trying again unasked.
  if (result == hid::COMM_OK || result == kDeviceGone || result == kSendRefused) return;
  if (!comm_.IsOpen()) return;
  const uint64_t opening = comm_.Openings();
  if (opening != owedOpening_) {
    owedMacros_ = false;
    owedKeyTable_ = false;
    resendDelayMs_ = 0;
    owedOpening_ = opening;
  }
  owedMacros_ = owedMacros_ || macros;
  owedKeyTable_ = owedKeyTable_ || keyTable;
  if (resendDelayMs_ == 0) resendDelayMs_ = kFirstResendMs;
  ScheduleResend(resendDelayMs_);
}

void CCorvaneKeyboardDevice::ResendOwed() {
  if (!owedMacros_ && !owedKeyTable_) return;
  if (!comm_.IsOpen() || comm_.Openings() != owedOpening_) {
    owedMacros_ = false;
    owedKeyTable_ = false;
    resendDelayMs_ = 0;
    return;
  }
  DebugLine(LogCategory::Devices, std::string("sending again what the keyboard did not take:") +
                                      (owedMacros_ ? " macros" : "") +
                                      (owedKeyTable_ ? " key table" : ""));
  int sent = hid::COMM_OK;
  if (owedMacros_) sent = SendMacros(nullptr);
  if (sent == hid::COMM_OK && owedKeyTable_) sent = SendProfileKeyTable(0);
  if (sent == hid::COMM_OK) {
    resendDelayMs_ = 0;
    return;
  }
  if (sent == kDeviceGone || !comm_.IsOpen()) {
    // Its next first contact writes the profile whole.
    owedMacros_ = false;
    owedKeyTable_ = false;
    resendDelayMs_ = 0;
    return;
  }
  // Still not taken: ask again later, less often.
  resendDelayMs_ = std::min(resendDelayMs_ * 2, kLastResendMs);
  ScheduleResend(resendDelayMs_);
}

int CCorvaneKeyboardDevice::WriteMacros() {
  int result = 0;
  SendMacros(&result);  // a failure on the wire is logged; callers read the image's result
  return result;
}

}  // namespace orvik::devices
