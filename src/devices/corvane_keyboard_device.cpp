#include "devices/corvane_keyboard_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "devices/key_captions.h"
#include "devices/keyboard_effects.h"
#include "devices/keyboard_key_table.h"
#include "devices/macro_image.h"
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

}  // namespace

CCorvaneKeyboardDevice::CCorvaneKeyboardDevice(platform::HidPlatform* platform)
    : CCorvaneUSBDevice(hid::DeviceKind::Keyboard, platform,
                        DriverParts{.keys = true, .macros = true}) {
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
    TellSendFailure(SendSettings(0, 0, screenWidth, screenHeight));
  });
}

void CCorvaneKeyboardDevice::RequestPaintKey(int led) {
  (void)Post([this, led] { TellSendFailure(PaintKey(led)); });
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
    TellSent(sent);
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
    TellSent(sent);
  });
}

void CCorvaneKeyboardDevice::RequestCustomGroup(int group) {
  (void)Post([this, group] {
    SetCustomGroup(group);
    SaveProfile();
    TellSent(LoadCustomColors());
  });
}

void CCorvaneKeyboardDevice::RequestFillCustom(bool on) {
  (void)Post([this, on] { TellSent(FillCustom(on)); });
}

// --------------------------------------------------------------------- state

KeyboardView CCorvaneKeyboardDevice::View() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return {keyList_,     systemStages_, macroNames_, layout_, profileDisplayName_,
          effectNames_, effectVisible_};
}

settings::KeyboardSystemRecord CCorvaneKeyboardDevice::GetSystemRecord() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return systemStages_;
}

int CCorvaneKeyboardDevice::GetLayout() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return layout_;
}

KeyboardSettings CCorvaneKeyboardDevice::GetSettings() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return settings_;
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
  ForgetOwedWrites();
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

// ------------------------------------------------------------------- profile

std::vector<KeyRecord> CCorvaneKeyboardDevice::FactoryKeyList() const {
  std::vector<KeyRecord> list;
  list.reserve(kKeyboardKeyCount);
  for (int k = 0; k < kKeyboardKeyCount; ++k) list.push_back(DefaultRecord(k));
  return list;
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

void CCorvaneKeyboardDevice::OnDeviceEvent(uint32_t code) {
  CCorvaneUSBDevice::OnDeviceEvent(code);
  if (code >= kEventKeyPress && code < kEventKeyPress + kEventKeyRange) {
    OnKeyEvent(static_cast<int>(code - kEventKeyPress), kKeyPress);
  }
  if (code >= kEventKeyRelease && code < kEventKeyRelease + kEventKeyRange) {
    OnKeyEvent(static_cast<int>(code - kEventKeyRelease), kKeyRelease);
  }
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

}  // namespace orvik::devices
