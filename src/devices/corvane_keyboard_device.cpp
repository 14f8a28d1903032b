#include "devices/corvane_keyboard_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "devices/key_captions.h"
#include "devices/keyboard_effects.h"
#include "devices/keyboard_key_table.h"
#include "hid/device_ids.h"
#include "platform/debug_log.h"
#include "settings/json_access.h"
#include "settings/json_file.h"
#include "settings/profile_list.h"
#include "ui/controls/device_key_button.h"
#include "ui/framework/containers.h"
#include "ui/framework/edit.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/slider.h"

namespace orvik::devices {

using platform::DebugLine;
using platform::LogCategory;
using settings::KeyRecord;
using settings::LightInfoRecord;

namespace {

constexpr int kCustomMode = 20;
constexpr int kCustomSlotLimit = 170;
constexpr int kRepeatDelays = 4;
constexpr int kPollingRates = 4;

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
    : CCorvaneUSBDevice(platform) {
  kind_ = 1;
  effectCount_ = 0;
}

CCorvaneKeyboardDevice::~CCorvaneKeyboardDevice() {
  StopLightingThread();
  DetachNotify();
}

QString CCorvaneKeyboardDevice::GetClass() const { return QStringLiteral("CorvaneKeyboardDevice"); }

// ---------------------------------------------------------------------- page

void CCorvaneKeyboardDevice::InitPage() { BuildPage(); }

template <typename T>
T* CCorvaneKeyboardDevice::PageControl(T*& cache, const QString& name) {
  if (!cache && GetManager()) {
    cache = dynamic_cast<T*>(GetManager()->FindSubControlByName(this, name));
  }
  return cache;
}

ui::COptionUI* CCorvaneKeyboardDevice::IndexedOption(const char* prefix, int index) {
  if (!GetManager()) return nullptr;
  return dynamic_cast<ui::COptionUI*>(GetManager()->FindSubControlByName(
      this, QString::fromLatin1(prefix) + QString::number(index)));
}

void CCorvaneKeyboardDevice::BuildPage() {
  if (pageXml_.isEmpty()) {
    ClearPage();
    return;
  }
  if (GetManager()) {
    auto* first = dynamic_cast<ui::CContainerUI*>(GetManager()->FindSubControlByName(
        this, QStringLiteral("keyboard_device_key_light_0")));
    BindKeyButtons(first);
    if (!selectPanel_) selectPanel_ = first;
    profilePanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("DeviceProfileItem"));
    lightPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("LightControlItem"));
    macroPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("MacroControlItem"));
    keySetPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("KeySetControlItem"));
  }
  // The selected profile of the device's profile list (a first one is made
  // on the first start).
  const settings::SelectedProfile selected =
      settings::EnsureProfileList(GetDataFolder(), GetDefaultProfilePath());
  if (selected.problem) ReportFileProblem(*selected.problem);
  if (!selected.id.empty()) {
    profileName_ = selected.id;
    SetProfileNameText(QString::fromStdString(selected.name));
  }
  // The names are for the lighting panel; a page without one reads them
  // when it is refreshed at connection.
  if (lightPanel_) LoadNameLists();
  if (keySetPanel_) keySetPanel_->SetVisible(false);
}

void CCorvaneKeyboardDevice::SelectLayout(int layout) {
  if (layout < 0 || layout >= kKeyboardLayouts || !GetManager()) return;
  if (auto* tabs = dynamic_cast<ui::CTabLayoutUI*>(GetManager()->FindSubControlByName(
          this, QStringLiteral("keyboard_device_key_layout")))) {
    tabs->SelectItem(layout);
  }
  auto* panel = dynamic_cast<ui::CContainerUI*>(GetManager()->FindSubControlByName(
      this, QStringLiteral("keyboard_device_key_light_%1").arg(layout)));
  if (!panel) return;
  layout_ = layout;
  selectPanel_ = panel;
  BindKeyButtons(panel);
}

int CCorvaneKeyboardDevice::LayoutForProduct(uint16_t productId) {
  switch (productId) {
    case hid::KEYBOARD_PID_B1:
    case hid::KEYBOARD_PID_B2: return 0;
    case hid::KEYBOARD_PID_B3: return 1;
    case hid::KEYBOARD_PID_B4: return 2;
    case hid::KEYBOARD_PID_B5: return 3;
    case hid::KEYBOARD_PID_B6: return 5;
    case hid::KEYBOARD_PID_B7: return 4;
    default: return -1;
  }
}

void CCorvaneKeyboardDevice::SwitchPage(int page) {
  CCorvaneUSBDevice::SwitchPage(page);
  if (auto* fn = KeyButton(kFnKey)) {
    if (page == 1) fn->SetEnabled(true);
    if (page == 2) fn->SetEnabled(false);
  }
}

// ---------------------------------------------------------------- connection

void CCorvaneKeyboardDevice::OnConnected() {
  ReadDeviceTables();
  LoadProfile();
  const int layout = LayoutForProduct(deviceEntry_.productId);
  SelectLayout(layout >= 0 ? layout : layout_);
  RefreshPage();
  StartLightingThread();
  SendToOwner(kMsgProfileRead, 0, 0);
}

namespace {

// A device-information record a key table can be built from: at least one
// key, and a key block the channel can carry.
bool UsableDeviceInfo(const hid::DeviceInfo& info) {
  const int keys = info.KeyCount();
  return keys > 0 && static_cast<uint32_t>(keys) * 3 <= hid::kMaxBlockSize;
}

}  // namespace

void CCorvaneKeyboardDevice::ReadDeviceTables() {
  if (!comm_.IsOpen()) return;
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
    return;
  }
  deviceInfo_ = info;
  deviceInfoRead_ = true;
  deviceKeyBlock_ = keys;
  ledSlots_ = leds;
  tablesRead_ = true;
  tablesKeyCount_ = info.KeyCount();
  const auto& attributes = comm_.Hid().Attributes();
  SendToOwner(kMsgFirmwareVersion, attributes.productId, attributes.versionNumber);
  BuildKeyMaps();
}

bool CCorvaneKeyboardDevice::RefreshDeviceInfo() {
  hid::DeviceInfo info{};
  if (comm_.GetDeviceInfo(&info) == hid::COMM_OK && UsableDeviceInfo(info)) {
    deviceInfo_ = info;
    deviceInfoRead_ = true;
    return true;
  }
  DebugLine(LogCategory::Devices, "device information not read; the last one read stays in use");
  return false;
}

void CCorvaneKeyboardDevice::BuildKeyMaps() {
  KeyMaps maps = devices::BuildKeyMaps(deviceKeyBlock_, ledSlots_, deviceInfo_.KeyCount());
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
  if (folder.empty() || profileName_.empty()) return;
  profile_.SetDefaultPath(GetDefaultProfilePath());
  profile_.SetProfilePath(folder / (profileName_ + ".Json"));
  profile_.SetLightConfigPath(folder / (configName_ + ".config"));
  profile_.Load(profile_.GetProfilePath());
  if (auto problem = profile_.TakeFileProblem()) ReportFileProblem(*problem);
  profile_.LoadLightConfig(profile_.GetLightConfigPath());
}

void CCorvaneKeyboardDevice::CompleteKeyList() {
  // A short or missing key list is completed from the factory assignments,
  // so every key index has its record.
  if (keyList_.size() > static_cast<size_t>(kKeyboardKeyCount)) keyList_.resize(kKeyboardKeyCount);
  for (int k = static_cast<int>(keyList_.size()); k < kKeyboardKeyCount; ++k) {
    keyList_.push_back(DefaultRecord(k));
  }
}

void CCorvaneKeyboardDevice::TakeProfile() {
  keyList_ = profile_.GetKeyList();
  CompleteKeyList();
  ApplyLighting();
  systemStages_ = profile_.GetSystemRecord();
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
  RefreshPage();
}

// ------------------------------------------------------------------ lighting

void CCorvaneKeyboardDevice::SpreadHues() {
  int s = 0;
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    s += 33;
    if (s > 192) s -= 192;
    lighting_.hues[static_cast<size_t>(k)] = static_cast<uint8_t>(s);
  }
}

void CCorvaneKeyboardDevice::StartMode(uint8_t mode) {
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    lighting_.stepCounter = 0;
    lighting_.rowMarker = 0;
    lighting_.hues.fill(0);
    lighting_.levels.fill(0);
  }
  // The custom mode shows the user's own colours: they are loaded before its
  // step runs, which then only sets the levels.
  if (mode == kCustomMode) LoadCustomColors();
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  if (mode != 6) SpreadHues();
}

void CCorvaneKeyboardDevice::LoadCustomColors() {
  const int group = profile_.GetCustomGroupIndex();
  const std::vector<LedColor> colours = profile_.GetCustomColors(group, ledCount_);
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    for (size_t i = 0; i < colours.size(); ++i) lighting_.SetLed(static_cast<int>(i), colours[i]);
  }
  WriteCustomColors();
}

int CCorvaneKeyboardDevice::ApplyLighting() {
  const LightInfoRecord info = profile_.GetLightInfo();
  uint8_t previousMode = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    previousMode = settings_[1];
    lightInfo_ = info;
    settings_[1] = info.selectItem;
    settings_[2] = info.light;
    settings_[3] = info.speed;
    settings_[4] = info.fx;
    settings_[5] = info.multiColor;
    settings_[6] = info.red;
    settings_[7] = info.green;
    settings_[8] = info.blue;
  }
  if (info.selectItem != previousMode) StartMode(info.selectItem);
  {
    std::lock_guard<std::mutex> listLock(lightListLock_);
    const std::vector<settings::LightListEntry> list = profile_.GetLightList();
    for (auto& record : keyLights_) record.fill(0);
    for (size_t i = 0; i < list.size() && i < keyLights_.size(); ++i) {
      static_assert(sizeof(settings::LightListEntry) <= 13);
      std::memcpy(keyLights_[i].data(), &list[i], sizeof(settings::LightListEntry));
    }
  }
  std::vector<settings::LedEffectStep> steps = profile_.GetCustomLightEffect();
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  if (info.selectItem == 27) lighting_.hues.fill(0);
  lighting_.stepCounter = 0;
  effectList_ = std::move(steps);
  effectCount_ = static_cast<int>(effectList_.size());
  effectPosition_ = 0;
  return 1;
}

int CCorvaneKeyboardDevice::LightingThreshold() const {
  return KeyboardEffectThreshold(settings_[1], settings_[3]);
}

void CCorvaneKeyboardDevice::RunLightingStep() {
  // The keyboard's own effects run here; modes whose effect is not one of
  // the shared steps show the chosen colour steadily.
  switch (settings_[1]) {
    case 1: StepColumnWave(lighting_, lightInfo_); break;
    case 4: StepSpectrum(); break;
    case 5: StepBreathing(); break;
    case 22: StepFourColorBreathing(); break;
    case 23: StepFourColorBlink(); break;
    case 24: StepOff(); break;
    case 25: StepBlink(); break;
    case kCustomMode: StepCustom(lighting_, lightInfo_); break;
    default: StepStatic(); break;
  }
}

void CCorvaneKeyboardDevice::RenderFrame() {
  // The keyboard runs its effects itself: the frame is only shown on screen.
  if (!liveLighting_.load()) return;
  ShowFrameOnKeys(lighting_.Snapshot());
}

void CCorvaneKeyboardDevice::PaintKey(int led) {
  LightInfoRecord info = GetLightInfoRecord();
  if (info.selectItem != kCustomMode || led < 0 || led >= ledCount_) return;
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
  if (lightPanel_) {
    profile_.SetCustomColors(frame, info.customGroup);
    SaveProfile();
  }
  if (comm_.wireless.load() || !comm_.IsOpen()) return;
  const std::vector<uint8_t> page =
      BuildCustomColorPage(frame, GetKeyToLed(), false, kCustomSlotLimit);
  // A chunk boundary falls inside a colour: a page left half written would
  // show a mixed colour, so a lost reply sends the whole page again.
  (void)RunWithRetry("custom colours", [&] {
    return comm_.WriteCustomLight(page.data(), static_cast<uint32_t>(page.size()), info.customGroup,
                                  kCustomPageBytes);
  });
}

void CCorvaneKeyboardDevice::WriteCustomColors() {
  LightInfoRecord info = GetLightInfoRecord();
  if (info.selectItem != kCustomMode || !comm_.IsOpen()) return;
  const std::vector<uint8_t> page =
      BuildCustomColorPage(lighting_.Snapshot(), GetKeyToLed(), true, kCustomSlotLimit);
  if (comm_.WriteCustomLight(page.data(), static_cast<uint32_t>(page.size()), info.customGroup,
                             kCustomPageBytes) != hid::COMM_OK) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// ----------------------------------------------------------- settings read-back

void CCorvaneKeyboardDevice::SyncFromDevice() {
  ReadSettings();
  RefreshPage();
}

int CCorvaneKeyboardDevice::ReadSettings() {
  comm_.synchro = 0;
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
    settings_[0] = active;
    settingsRead_ = block;
    settingsRead_[16] = 0;
    info = lightInfo_;
    modeChanged = TakeOverSettingsBlock(block, settings_, info, systemStages_);
    lightInfo_ = info;
  }
  if (modeChanged) StartMode(info.selectItem);
  profile_.SetSystemRecord(systemStages_);
  profile_.SetLightInfo(info);
  SaveProfile();
  return active;
}

// --------------------------------------------------------------- page refresh

void CCorvaneKeyboardDevice::RefreshPage() {
  LoadNameLists();
  UpdateKeyCaptions();
  ShowWinLock(systemStages_.winFlag != 0);
  ShowWFlag(systemStages_.wFlag != 0);
  ShowKey6(systemStages_.key6Flag != 0);
  ShowRepeatRate(systemStages_.repeat);
  ShowRepeatDelay(systemStages_.repeatDelay);
  ClearRepeatTest();
  ShowRepeatTestTip();
  ShowPollingRate(systemStages_.pollingRate);
}

int CCorvaneKeyboardDevice::ShowOneOf(const char* prefix, int count, int index) {
  if (index < 0 || index >= count) index = 0;
  for (int i = 0; i < count; ++i) {
    if (ui::COptionUI* option = IndexedOption(prefix, i)) option->Selected(i == index, false);
  }
  return index;
}

void CCorvaneKeyboardDevice::ShowPollingRate(int index) {
  ShowOneOf("polling_rate_option_", kPollingRates, index);
}

void CCorvaneKeyboardDevice::ShowOption(ui::COptionUI*& cache, const char* name, bool on) {
  if (auto* o = PageControl(cache, QString::fromLatin1(name))) o->Selected(on, false);
}

bool CCorvaneKeyboardDevice::IsOptionOn(ui::COptionUI*& cache, const char* name) {
  auto* o = PageControl(cache, QString::fromLatin1(name));
  return o && o->IsSelected();
}

void CCorvaneKeyboardDevice::ShowWinLock(bool on) { ShowOption(winLock_, "winlockflag_option", on); }
void CCorvaneKeyboardDevice::ShowWFlag(bool on) { ShowOption(wFlag_, "wflag_option", on); }
void CCorvaneKeyboardDevice::ShowKey6(bool on) { ShowOption(key6_, "6flag_option", on); }
bool CCorvaneKeyboardDevice::IsWinLock() { return IsOptionOn(winLock_, "winlockflag_option"); }
bool CCorvaneKeyboardDevice::IsWFlag() { return IsOptionOn(wFlag_, "wflag_option"); }
bool CCorvaneKeyboardDevice::IsKey6() { return IsOptionOn(key6_, "6flag_option"); }

void CCorvaneKeyboardDevice::ShowRepeatRate(int value) {
  if (auto* s = PageControl(repeatSlider_, QStringLiteral("repeat_rate_slider"))) s->SetValue(value);
}

int CCorvaneKeyboardDevice::GetRepeatRate() {
  auto* s = PageControl(repeatSlider_, QStringLiteral("repeat_rate_slider"));
  return s ? s->GetValue() : 0;
}

void CCorvaneKeyboardDevice::ShowRepeatDelay(int index) {
  index = ShowOneOf("repeat_delay_check_", kRepeatDelays, index);
  if (auto* label = PageControl(repeatLabel_, QStringLiteral("repeat_delay_time_label1"))) {
    label->SetText(LanguageText(QStringLiteral("Repeat_Delay_Time")) +
                   QString::number(index * 250 + 250) + QStringLiteral("ms"));
  }
}

void CCorvaneKeyboardDevice::ClearRepeatTest() {
  if (auto* box = PageControl(repeatInput_, QStringLiteral("repeat_input_richedit"))) {
    box->SetText(QString());
  }
}

void CCorvaneKeyboardDevice::ShowRepeatTestTip() {
  if (auto* box = PageControl(repeatInput_, QStringLiteral("repeat_input_richedit"))) {
    box->SetToolTip(LanguageText(QStringLiteral("Repeat_input_text")));
  }
}

QString CCorvaneKeyboardDevice::GetProfileNameText() {
  auto* edit = PageControl(profileNameEdit_, QStringLiteral("device_profile_name_edit"));
  return edit ? edit->GetText() : QString();
}

void CCorvaneKeyboardDevice::SetProfileNameText(const QString& text) {
  if (auto* edit = PageControl(profileNameEdit_, QStringLiteral("device_profile_name_edit"))) {
    edit->SetText(text);
  }
}

bool CCorvaneKeyboardDevice::OnFunctionSelectChanged(const QString& control, int screenWidth,
                                                     int screenHeight) {
  auto store = [this] {
    SetSystemStages(GetSystemStages());
    SaveProfile();
  };
  auto send = [&] { (void)WriteSettings(0, 0, 1, screenWidth, screenHeight); };
  const QString pollingPrefix = QStringLiteral("polling_rate_option_");
  const QString delayPrefix = QStringLiteral("repeat_delay_check_");
  bool ok = false;
  if (control.startsWith(pollingPrefix)) {
    const int n = control.mid(pollingPrefix.size()).toInt(&ok);
    if (!ok) return false;
    ShowPollingRate(n);
    systemStages_.pollingRate = static_cast<uint16_t>(n >= 0 && n < kPollingRates ? n : 0);
    store();
    send();
    return true;
  }
  if (control.startsWith(delayPrefix)) {
    const int n = control.mid(delayPrefix.size()).toInt(&ok);
    if (!ok) return false;
    ShowRepeatDelay(n);
    systemStages_.repeatDelay = static_cast<uint16_t>(n >= 0 && n < kRepeatDelays ? n : 0);
    store();
    return true;
  }
  if (control == QLatin1String("winlockflag_option")) {
    systemStages_.winFlag = IsWinLock() ? 1 : 0;
  } else if (control == QLatin1String("wflag_option")) {
    systemStages_.wFlag = IsWFlag() ? 1 : 0;
  } else if (control == QLatin1String("6flag_option")) {
    systemStages_.key6Flag = IsKey6() ? 1 : 0;
  } else {
    return false;
  }
  store();
  send();
  return true;
}

bool CCorvaneKeyboardDevice::OnFunctionValueChanged(const QString& control) {
  if (control != QLatin1String("repeat_rate_slider")) return false;
  systemStages_.repeat = static_cast<uint16_t>(std::clamp(GetRepeatRate(), 0, 0xFFFF));
  SetSystemStages(GetSystemStages());
  SaveProfile();
  return true;
}

void CCorvaneKeyboardDevice::SetSystemStages(const std::array<uint32_t, 3>& words) {
  systemStages_.repeat = static_cast<uint16_t>(words[0]);
  systemStages_.repeatDelay = static_cast<uint16_t>(words[0] >> 16);
  systemStages_.key6Flag = static_cast<uint16_t>(words[1]);
  systemStages_.pollingRate = static_cast<uint16_t>(words[1] >> 16);
  systemStages_.wFlag = static_cast<uint16_t>(words[2]);
  systemStages_.winFlag = static_cast<uint16_t>(words[2] >> 16);
  profile_.SetSystemRecord(systemStages_);
}

std::array<uint32_t, 3> CCorvaneKeyboardDevice::GetSystemStages() const {
  const auto& s = systemStages_;
  return {s.repeat | (uint32_t{s.repeatDelay} << 16), s.key6Flag | (uint32_t{s.pollingRate} << 16),
          s.wFlag | (uint32_t{s.winFlag} << 16)};
}

// --------------------------------------------------------------------- names

void CCorvaneKeyboardDevice::LoadNameLists() {
  const std::filesystem::path folder = GetDataFolder();
  if (!folder.empty()) {
    const Json::Value macros = settings::ReadJsonFile(folder / "macro.config");
    macroNames_ = Names(settings::json::Member(macros, "MacroInfo"), "MacroName");
  } else {
    macroNames_.clear();
  }
  const auto index = static_cast<Json::ArrayIndex>(std::max(deviceIndex_, 0));
  const Json::Value defaults = settings::ReadJsonFile(GetDefaultDataFolder() / "default_light.json");
  const Json::Value& defaultList =
      settings::json::Element(settings::json::Member(defaults, "DefaultLightName"), index);
  if (defaultList.isArray()) {
    defaultLightNames_ = Names(defaultList, "LightName");
    defaultLightVisible_.clear();
    for (Json::ArrayIndex i = 0; i < defaultList.size() && i < settings::kMaxListEntries; ++i) {
      defaultLightVisible_.push_back(settings::json::BoolMember(defaultList[i], "visible") ? 1 : 0);
    }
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

// ------------------------------------------------------------------ captions

void CCorvaneKeyboardDevice::UpdateKeyCaptions() {
  for (size_t k = 0; k < keyList_.size(); ++k) {
    const KeyCaption caption = CaptionForAssignment(keyList_[k].current, macroNames_);
    QString text;
    switch (caption.kind) {
      case CaptionKind::None: continue;
      case CaptionKind::Literal:
        text = caption.parts.empty() ? QString() : QString::fromStdString(caption.parts[0]);
        break;
      case CaptionKind::TextIds: {
        QStringList parts;
        for (const std::string& id : caption.parts) {
          parts << LanguageText(QString::fromStdString(id));
        }
        text = parts.join(QLatin1Char('+'));
        break;
      }
    }
    SetKeyCaption(static_cast<int>(k), text);
  }
  ShowRepeatDelay(systemStages_.repeatDelay);
  ShowRepeatTestTip();
}

void CCorvaneKeyboardDevice::SetKeyCaption(int key, const QString& caption) {
  ui::CDeviceKeyButtonUI* button = KeyButton(key);
  if (key >= keyCount_ || !button) return;
  const QString title = LanguageText(QString::fromStdString(DefaultCaptionId(key)));
  button->SetKeySetHidden(caption.compare(title, Qt::CaseInsensitive) == 0);
  button->SetToolTip(title + QLatin1Char('\n') + LanguageText(QStringLiteral("Key_Set")) + caption);
}

// ---------------------------------------------------------------------- keys

void CCorvaneKeyboardDevice::SelectKey(int index) {
  CCorvaneUSBDevice::SelectKey(index);
  if (keySetPanel_ && index >= 0 && static_cast<size_t>(index) < keyList_.size()) {
    keySetPanel_->SetVisible(true);
  }
}

void CCorvaneKeyboardDevice::StoreKeyRecord(const KeyRecord& record) {
  if (selectedKey_ < 0 || static_cast<size_t>(selectedKey_) >= keyList_.size()) return;
  keyList_[static_cast<size_t>(selectedKey_)] = record;
  profile_.SetKeyList(keyList_);
}

void CCorvaneKeyboardDevice::CheckMacroKeys() {
  LoadNameLists();
  const size_t n = macroNames_.size();
  bool changed = false;
  for (KeyRecord& record : keyList_) {
    if ((record.current.type == 0x70 || record.current.type == 0x71) && record.current.p1 >= n) {
      record.current = record.defaults;
      changed = true;
    }
  }
  if (changed) {
    profile_.SetKeyList(keyList_);
    SaveProfile();
    UpdateKeyCaptions();
  }
  LoadNameLists();
}

void CCorvaneKeyboardDevice::OnDeviceEvent(uint32_t code) {
  CCorvaneUSBDevice::OnDeviceEvent(code);
  if (code >= 0x0500 && code <= 0x05FF) OnKeyEvent(static_cast<int>(code - 0x0500), 1);
  if (code >= 0x0600 && code <= 0x06FF) OnKeyEvent(static_cast<int>(code - 0x0600), 2);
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
  if (kind == 1) {
    ReactiveKey(key, 1);
    ReactiveKey(key, 2);
  } else if (kind == 2) {
    ReactiveKey(key, 2);
  }
}

void CCorvaneKeyboardDevice::ReactiveKey(int key, int kind) {
  lastEventKey_ = key;
  if (kind == 1) ++keyEvents_;
}

// -------------------------------------------------------------------- writes

int CCorvaneKeyboardDevice::WriteKeyTable(int profile, const std::vector<KeyRecord>& keyRecords) {
  if (!comm_.IsOpen()) return 0;
  (void)RefreshDeviceInfo();  // on failure the last record read stays
  // The block starts from the keyboard's own, so a block built without it
  // would disable every key the program does not know, or all of them.
  if (!tablesRead_) {
    DebugLine(LogCategory::Devices, "key table not written: the keyboard's tables were never read");
    return 0;
  }
  const int keys = deviceInfo_.KeyCount();
  if (keys != tablesKeyCount_ || comm_.SetBlockSize(static_cast<uint32_t>(keys) * 3) != 1) {
    DebugLine(LogCategory::Devices,
              "key table not written: the key count changed since the tables were read");
    return 0;
  }
  const std::vector<uint8_t> patched =
      PatchKeyBlock(deviceKeyBlock_, keys, GetKeyToPosition(), keyRecords);
  // The channel sends its block size from the buffer: keep it 512 bytes.
  std::array<uint8_t, kKeyBlockBytes> block{};
  std::copy(patched.begin(), patched.end(), block.begin());
  (void)RunConfigSequence(
      "key table", [&] { return comm_.WriteKeyMap(block.data(), static_cast<uint32_t>(profile)); });
  return 1;
}

int CCorvaneKeyboardDevice::WriteProfileKeyTable(int profile) {
  const std::vector<KeyRecord> copy = keyList_;
  return WriteKeyTable(profile, copy);
}

int CCorvaneKeyboardDevice::WriteSettings(int profile, int value, int, int, int) {
  const settings::KeyboardSystemRecord system = profile_.GetSystemRecord();
  const LightInfoRecord info = profile_.GetLightInfo();
  const SettingsBlock block = BuildSettingsBlock(static_cast<uint8_t>(value), info, system);
  if (!comm_.IsOpen()) return 1;  // the channel would refuse every request
  (void)RunConfigSequence("settings", [&] {
    return comm_.WriteParams(block.data(), static_cast<uint32_t>(block.size()),
                             static_cast<uint32_t>(std::max(profile, 0)) * kSettingsStride);
  });
  return 1;
}

int CCorvaneKeyboardDevice::WriteMacros() {
  if (comm_.IsOpen()) (void)RefreshDeviceInfo();  // on failure the last record read stays
  // The capacity comes from the device information: without one ever read,
  // every set of macros would look too large for the keyboard.
  if (!deviceInfoRead_) {
    DebugLine(LogCategory::Devices, "macros not written: the device information was never read");
    return 0;
  }
  const uint32_t capacity = uint32_t{deviceInfo_.bytes[6]} * 128;
  MacroImage image = BuildMacroImage(GetDataFolder(), capacity);
  if (image.result != 0 || image.bytes.empty()) return image.result;
  if (comm_.IsOpen()) {
    (void)RunConfigSequence("macros", [&] {
      return comm_.WriteMacros(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
    });
  }
  return 0;
}

}  // namespace orvik::devices
