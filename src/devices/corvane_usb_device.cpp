#include "devices/corvane_usb_device.h"

#include <chrono>
#include <thread>

#include "devices/keyboard_payloads.h"
#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "settings/data_paths.h"
#include "ui/controls/device_key_button.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/framework/window_base.h"
#include "ui/panels/mp_device_power.h"

namespace orvik::devices {

using platform::DebugLine;
using platform::LogCategory;
using ui::CControlUI;
using ui::CDeviceKeyButtonUI;

namespace {

// Splits "prefix_123" at the last "_": the prefix with the "_" and the number
// (0 when nothing follows the "_"). False when there is no "_" or the tail
// is not a decimal number.
bool SplitIndexedName(const QString& text, QString* prefix, int* number) {
  const qsizetype cut = text.lastIndexOf(QLatin1Char('_'));
  if (cut < 0) return false;
  *prefix = text.left(cut + 1);
  const QString tail = text.mid(cut + 1);
  if (tail.isEmpty()) {
    *number = 0;
    return true;
  }
  bool ok = false;
  const int n = tail.toInt(&ok, 10);
  if (!ok || n < 0) return false;
  *number = n;
  return true;
}

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

CCorvaneUSBDevice::CCorvaneUSBDevice(platform::HidPlatform* platform)
    : comm_(platform), eventComm_(platform) {}

CCorvaneUSBDevice::~CCorvaneUSBDevice() {
  StopLightingThread();
  DetachNotify();
}

QString CCorvaneUSBDevice::GetClass() const { return QStringLiteral("CorvaneUSBDevice"); }

// ------------------------------------------------------------------ setters

void CCorvaneUSBDevice::SetKeyCount(int n) {
  if (n < 0) n = 0;
  if (n == keyCount_) return;
  keyCount_ = n;
  keyButtons_.resize(static_cast<size_t>(n), nullptr);
}

void CCorvaneUSBDevice::SetLedCount(int n) {
  if (n < 0) n = 0;
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  std::lock_guard<std::mutex> listLock(lightListLock_);
  if (n != ledCount_) {
    ledCount_ = n;
    lightButtons_.resize(static_cast<size_t>(n), nullptr);
    keyLights_.resize(static_cast<size_t>(n));
  }
  // Always a clean start: per-key records and the frame zeroed.
  for (auto& record : keyLights_) record.fill(0);
  lighting_.Resize(n);
}

void CCorvaneUSBDevice::SetPowerLevel(int level) {
  powerLevel_ = level;
  if (powerIndicator_) {
    powerIndicator_->ShowPowerLayout(level != 0);
  }
}

void CCorvaneUSBDevice::SetPowerIndicator(ui::CMpDevicePowerUI* indicator) {
  powerIndicator_ = indicator;
  if (indicator) indicator->ShowPowerLayout(powerLevel_ != 0);
}

void CCorvaneUSBDevice::SetDeviceFolder(const std::string& name) { deviceFolder_ = name; }

void CCorvaneUSBDevice::SetDeviceEntry(const hid::SupportedDeviceEntry& entry) {
  deviceEntry_ = entry;
  kind_ = entry.kind;
  role_ = entry.role;
}

void CCorvaneUSBDevice::SetLiveLighting(int on) {
  liveLighting_ = on;
  if (on && kind_ == hid::DK_KEYBOARD && comm_.IsOpen() && comm_.StartLiveLight() != hid::COMM_OK) {
    DebugLine(LogCategory::Devices, "live lighting: the keyboard did not take 0x1C");
  }
}

void CCorvaneUSBDevice::SetLightInfo(settings::LightInfoRecord record) {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lightInfo_ = record;
}

settings::LightInfoRecord CCorvaneUSBDevice::GetLightInfoRecord() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return lightInfo_;
}

void CCorvaneUSBDevice::SetAuxMap(const std::map<int, int>& map) { auxMap_ = map; }

CDeviceKeyButtonUI* CCorvaneUSBDevice::KeyButton(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= keyButtons_.size()) return nullptr;
  return keyButtons_[static_cast<size_t>(index)];
}

CDeviceKeyButtonUI* CCorvaneUSBDevice::LightButton(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lightButtons_.size()) return nullptr;
  return lightButtons_[static_cast<size_t>(index)];
}

// ------------------------------------------------------------------ folders

std::filesystem::path CCorvaneUSBDevice::GetDataFolder() const {
  return platform::DeviceDataFolder(deviceFolder_);
}

std::filesystem::path CCorvaneUSBDevice::GetDefaultDataFolder() {
  return platform::DefaultDataFolder();
}

std::filesystem::path CCorvaneUSBDevice::GetDefaultProfilePath() const {
  return settings::DefaultProfilePath(GetDefaultDataFolder(), deviceFolder_);
}

QString CCorvaneUSBDevice::LanguageText(const QString& id) {
  return ui::CResourceManager::GetInstance().GetText(id);
}

// ---------------------------------------------------------------- page binding

void CCorvaneUSBDevice::ClearPage() {
  SetKeyCount(0);
  SetLedCount(0);
  keyButtons_.clear();
  lightButtons_.clear();
}

void CCorvaneUSBDevice::InitPage() {
  if (pageXml_.isEmpty()) {
    ClearPage();
    return;
  }
  for (int i = 0; i < GetCount(); ++i) {
    auto* child = dynamic_cast<ui::CContainerUI*>(GetItemAt(i));
    if (child && child->GetClass() == QLatin1String("SelectPanel")) {
      selectPanel_ = child;
      break;
    }
  }
  if (!selectPanel_) return;
  BindKeyButtons(selectPanel_);
}

void CCorvaneUSBDevice::BindKeyButtons(ui::CContainerUI* container) {
  if (!container) return;
  for (int i = 0; i < container->GetCount(); ++i) {
    CControlUI* child = container->GetItemAt(i);
    if (!child || child->GetClass() != QLatin1String("DeviceKeyButton")) continue;
    auto* button = static_cast<CDeviceKeyButtonUI*>(child);
    QString prefix;
    int n = 0;
    if (SplitIndexedName(child->GetName(), &prefix, &n) &&
        prefix.compare(QLatin1String("key_"), Qt::CaseInsensitive) == 0 && n < keyCount_) {
      keyButtons_[static_cast<size_t>(n)] = button;
    }
    if (SplitIndexedName(child->GetUserData(), &prefix, &n) && prefix == QLatin1String("light_") &&
        n < ledCount_) {
      lightButtons_[static_cast<size_t>(n)] = button;
      button->SetLight(0xFF, 255, true);
      button->SetLight(kWhite, 255, true);
    }
  }
}

ui::CTabLayoutUI* CCorvaneUSBDevice::FunctionSwitch() {
  if (!functionSwitch_ && GetManager()) {
    functionSwitch_ = dynamic_cast<ui::CTabLayoutUI*>(
        GetManager()->FindSubControlByName(this, QStringLiteral("device_function_switch")));
  }
  return functionSwitch_;
}

ui::CTabLayoutUI* CCorvaneUSBDevice::KeyFunctionSwitch() {
  if (!keyFunctionSwitch_ && GetManager()) {
    keyFunctionSwitch_ = dynamic_cast<ui::CTabLayoutUI*>(
        GetManager()->FindSubControlByName(this, QStringLiteral("device_key_function_switch")));
  }
  return keyFunctionSwitch_;
}

void CCorvaneUSBDevice::SwitchPage(int page) {
  page_ = page;
  ui::CTabLayoutUI* functions = FunctionSwitch();
  ui::CTabLayoutUI* keyFunctions = KeyFunctionSwitch();
  if (!functions || !keyFunctions) return;
  const bool keyboardOrMouse = kind_ == 1 || kind_ == 2;
  auto show = [&](int functionTab, int keyTab, const char* style) {
    functions->SelectItem(functionTab);
    if (keyTab >= 0) keyFunctions->SelectItem(keyTab);
    if (style) functions->SetAttribute(QStringLiteral("style"), QString::fromLatin1(style));
  };
  switch (page) {
    case 1: show(0, 0, "light_bk_style"); break;
    case 2: show(0, 1, "key_bk_style"); break;
    case 3: show(1, -1, "macro_bk_style"); break;
    case 4:
      if (keyboardOrMouse) {
        show(3, -1, "function_bk_style");
      } else {
        show(0, 2, nullptr);
      }
      break;
    case 7: show(0, 2, nullptr); break;
    case 5: show(2, -1, nullptr); break;
    case 6: show(0, 1, nullptr); break;
    case 8: show(1, -1, nullptr); break;
    default: show(0, 0, nullptr); break;
  }
}

// ------------------------------------------------------------------ lighting

void CCorvaneUSBDevice::StepBreathing() { lighting_.StepBreathing(LightRecordForSteps()); }
void CCorvaneUSBDevice::StepFourColorBreathing() {
  lighting_.StepFourColorBreathing(LightRecordForSteps());
}
void CCorvaneUSBDevice::StepStatic() { lighting_.StepStatic(LightRecordForSteps()); }
void CCorvaneUSBDevice::StepSpectrum() { lighting_.StepSpectrum(LightRecordForSteps()); }
void CCorvaneUSBDevice::StepBlink() { lighting_.StepBlink(LightRecordForSteps(), NowMs()); }
void CCorvaneUSBDevice::StepFourColorBlink() {
  lighting_.StepFourColorBlink(LightRecordForSteps(), NowMs());
}
void CCorvaneUSBDevice::StepOff() { lighting_.StepOff(); }

void CCorvaneUSBDevice::FadeLevel(int led, int mode) {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.FadeLevel(led, mode);
}
void CCorvaneUSBDevice::SeedLevelsFromRow() {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.SeedLevelsFromRow();
}
void CCorvaneUSBDevice::ShiftRow(bool right) {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.ShiftRow(right);
}
void CCorvaneUSBDevice::ClearLevels() {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.ClearLevels();
}

void CCorvaneUSBDevice::SetLedColor(int index, uint32_t colour) {
  if (index < 0 || index >= ledCount_) return;
  lighting_.SetLed(index, UnpackLed(colour));
}

uint32_t CCorvaneUSBDevice::GetLedColor(int index) const {
  if (index < 0 || index >= ledCount_) return 0;
  return lighting_.GetLedPacked(index);
}

int CCorvaneUSBDevice::ApplyLighting() { return 0; }

uint32_t CCorvaneUSBDevice::NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CCorvaneUSBDevice::RenderFrame() {
  if (!liveLighting_.load()) return;
  const std::vector<LedColor> frame = lighting_.Snapshot();
  ShowFrameOnKeys(frame);
  if (comm_.wireless.load()) return;
  const std::vector<uint8_t> bytes = BuildStreamFrame(frame);
  if (bytes.empty()) return;
  if (comm_.StreamLight(bytes.data(), static_cast<uint32_t>(bytes.size())) != hid::COMM_OK) {
    // The device is busy or gone: give it a moment before the next frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void CCorvaneUSBDevice::ShowFrameOnKeys(const std::vector<LedColor>& frame) {
  // Lights change on many keys at once: the keys take their new light
  // quietly and the panel holding them is repainted once.
  bool changed = false;
  bool shown = false;
  for (size_t i = 0; i < frame.size() && i < lightButtons_.size(); ++i) {
    CDeviceKeyButtonUI* button = lightButtons_[i];
    if (!button || !button->isVisible()) continue;
    shown = true;
    const LedColor& c = frame[i];
    if (!button->SetLight(c.red | (c.green << 8) | (c.blue << 16), c.alpha, true, false)) continue;
    if (button->parentWidget() == selectPanel_) {
      changed = true;
    } else {
      button->update();
    }
  }
  if (changed && selectPanel_) selectPanel_->Invalidate();
  frameShown_ = shown;
}

void CCorvaneUSBDevice::StartLightingThread() {
  StopLightingThread();
  lightStop_.Reset();
  lightThread_ = std::thread([this] { LightingThreadBody(); });
}

void CCorvaneUSBDevice::StopLightingThread() {
  if (!lightThread_.joinable()) return;
  lightStop_.Signal();
  lightThread_.join();
}

void CCorvaneUSBDevice::LightingThreadBody() {
  int ticks = 0;
  const auto tick = std::chrono::milliseconds(kLightingTickMs);
  while (!lightStop_.WaitFor(tick)) {
    if (!comm_.IsOpen()) {
      if (lightStop_.WaitFor(std::chrono::milliseconds(100))) break;
      continue;
    }
    // While the main window runs the synchronised lighting it writes the
    // frame; the device's own effect stands still.
    if (comm_.synchro.load()) continue;
    if (!FrameInUse()) {
      // Nobody looks: step again once the page is shown (the next frame
      // finds it shown within half a second).
      if (lightStop_.WaitFor(std::chrono::milliseconds(500))) break;
      continue;
    }
    ++ticks;
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    if (ticks >= LightingThreshold()) {
      RunLightingStep();
      ticks = 0;
    }
  }
  DebugLine(LogCategory::Devices, "lighting thread ended");
}

// ------------------------------------------------------------- notifications

bool CCorvaneUSBDevice::AttachNotify(const std::string& path) {
  if (notifyAttached_.load()) return true;
  {
    std::lock_guard<std::mutex> lock(eventComm_.IoLock());
    if (!eventComm_.Hid().OpenInterface(path, true, true, true, false)) return false;
    notifyAttached_ = true;
    eventComm_.opened = 1;
  }
  if (notifyThread_.joinable()) {
    notifyStop_.Signal();
    notifyThread_.join();
  }
  notifyStop_.Reset();
  notifyThread_ = std::thread([this] { NotificationThreadBody(); });
  return true;
}

void CCorvaneUSBDevice::DetachNotify() {
  if (notifyThread_.joinable()) {
    notifyStop_.Signal();
    // The thread may be blocked in its unlimited read: wake it.
    eventComm_.Hid().AbortTransfers();
    notifyThread_.join();
  }
  if (!notifyAttached_.load()) return;
  std::lock_guard<std::mutex> lock(eventComm_.IoLock());
  notifyAttached_ = false;
  eventComm_.opened = 0;
  eventComm_.Hid().CloseInterface();
}

void CCorvaneUSBDevice::NotificationThreadBody() {
  hid::HidDeviceInfo& hid = eventComm_.Hid();
  hid::HidReportItems& input = hid.Items(platform::HidReportType::Input);
  while (!notifyStop_.WaitFor(std::chrono::milliseconds(1))) {
    if (!notifyAttached_.load() || input.report.empty()) continue;
    uint32_t got = 0;
    if (!hid.ReadReport(static_cast<uint32_t>(input.report.size()), &got, input.report.data(),
                        hid::kInfiniteTimeout)) {
      continue;
    }
    if (input.items.empty() ||
        !hid::HidDeviceInfo::DecodeReport(input.items.data(),
                                          static_cast<uint32_t>(input.items.size()),
                                          input.report.data(), got,
                                          platform::HidReportType::Input, hid.Preparsed())) {
      continue;
    }
    const hid::HidReportItem& first = input.items[0];
    const uint32_t code =
        first.isButton ? (first.usages.empty() ? 0u : first.usages[0]) : first.value;
    DebugLine(LogCategory::Devices, "device event " + std::to_string(code));
    OnDeviceEvent(code);
  }
}

void CCorvaneUSBDevice::OnDeviceEvent(uint32_t code) {
  if (code == 0x0401 && owner_) {
    // The device changed its settings by itself: read them back on the UI
    // thread.
    owner_->StartTimer(ui::TIMER_SYNC, kind_ == 1 ? 100 : 500);
  }
}

// ---------------------------------------------------------------- device I/O

void CCorvaneUSBDevice::OnConnected() {}
void CCorvaneUSBDevice::SyncFromDevice() {}
int CCorvaneUSBDevice::LoadProfile() { return 0; }
int CCorvaneUSBDevice::WriteKeyTable(int, const std::vector<settings::KeyRecord>&) { return 0; }
int CCorvaneUSBDevice::WriteProfileKeyTable(int) { return 0; }
int CCorvaneUSBDevice::WriteMacros() { return 0; }
int CCorvaneUSBDevice::WriteSettings(int, int, int, int, int) { return 0; }

void CCorvaneUSBDevice::PollPower() {
  if (!comm_.IsOpen()) return;
  uint8_t status[kPowerStatusBytes] = {};
  if (comm_.ReadStatus(status, kPowerStatusBytes, 0) != hid::COMM_OK) return;
  status[3] = comm_.wireless.load() ? 1 : 0;
  if (powerIndicator_) powerIndicator_->ShowStatus(status, kPowerStatusBytes);
  SendToOwner(kMsgPowerStatus, status[4], 0);
}

int CCorvaneUSBDevice::RunWithRetry(const char* what, const std::function<int()>& attempt) {
  constexpr int kAttempts = 2;
  int result = hid::COMM_NO_REPLY;
  for (int n = 1; n <= kAttempts; ++n) {
    result = attempt();
    if (result == hid::COMM_OK) return result;
    DebugLine(LogCategory::Devices, std::string(what) + ": attempt " + std::to_string(n) +
                                        " failed with " + std::to_string(result));
    // Only a lost or refused reply is worth another try; a channel that is
    // gone, or a request the channel refused to send, is not.
    const bool lostOrRefused = result == hid::COMM_NO_REPLY || result == hid::COMM_STATUS_FF ||
                               result == hid::COMM_STATUS_FE;
    if (!lostOrRefused || !comm_.IsOpen()) break;
  }
  return result;
}

int CCorvaneUSBDevice::RunConfigSequence(const char* what, const std::function<int()>& body) {
  return RunWithRetry(what, [&] {
    int result = comm_.BeginConfig();
    if (result == hid::COMM_OK) result = body();
    const int end = comm_.EndConfig(1);
    return result == hid::COMM_OK ? end : result;
  });
}

void CCorvaneUSBDevice::ReportFileProblem(const settings::FileProblem& problem) {
  DebugLine(LogCategory::Devices,
            std::string(problem.kind == settings::FileProblem::Kind::CannotRead ? "cannot read "
                                                                                : "cannot save ") +
                problem.path.string() + " (" + std::to_string(problem.error) + ")");
  fileProblems_.push_back(problem);
  if (ownerWindow_) (void)ownerWindow_->PostMessage(kMsgFileProblem, 0, 0);
}

std::vector<settings::FileProblem> CCorvaneUSBDevice::TakeFileProblems() {
  std::vector<settings::FileProblem> problems;
  problems.swap(fileProblems_);
  return problems;
}

void CCorvaneUSBDevice::SendToOwner(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (ownerWindow_) (void)ownerWindow_->SendMessage(message, wParam, lParam);
}

}  // namespace orvik::devices
