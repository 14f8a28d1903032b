#include "ui/pages/device_page.h"

#include "ui/controls/device_key_button.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/panels/device_profile.h"
#include "ui/panels/mp_device_power.h"

namespace orvik::ui {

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

CDevicePageUI::CDevicePageUI(QWidget* parent) : CHorizontalLayoutUI(parent) {
  SetOptionGroupScope(true);
}

CDevicePageUI::~CDevicePageUI() = default;

QString CDevicePageUI::GetClass() const { return QStringLiteral("CorvaneUSBDevice"); }

QString CDevicePageUI::LanguageText(const QString& id) {
  return CResourceManager::GetInstance().GetText(id);
}

void CDevicePageUI::SetPowerIndicator(CMpDevicePowerUI* indicator) {
  powerIndicator_ = indicator;
  if (indicator) indicator->ShowPowerLayout(GetPowerLevel() != 0);
}

CDeviceKeyButtonUI* CDevicePageUI::KeyButton(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= keyButtons_.size()) return nullptr;
  return keyButtons_[static_cast<size_t>(index)];
}

CDeviceKeyButtonUI* CDevicePageUI::LightButton(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lightButtons_.size()) return nullptr;
  return lightButtons_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- binding

void CDevicePageUI::ClearPage() {
  keyButtons_.clear();
  lightButtons_.clear();
}

bool CDevicePageUI::ResetPage() {
  ClearPage();
  if (pageXml_.isEmpty() || !driver_) return false;
  keyButtons_.assign(static_cast<size_t>(driver_->GetKeyCount()), nullptr);
  lightButtons_.assign(static_cast<size_t>(driver_->GetLedCount()), nullptr);
  return true;
}

void CDevicePageUI::InitPage() {
  if (!ResetPage()) return;
  for (int i = 0; i < GetCount(); ++i) {
    auto* child = dynamic_cast<CContainerUI*>(GetItemAt(i));
    if (child && child->GetClass() == QLatin1String("SelectPanel")) {
      selectPanel_ = child;
      break;
    }
  }
  if (selectPanel_) BindKeyButtons(selectPanel_);
}

void CDevicePageUI::BindKeyButtons(CContainerUI* container) {
  if (!container) return;
  const int keyCount = static_cast<int>(keyButtons_.size());
  const int ledCount = static_cast<int>(lightButtons_.size());
  for (int i = 0; i < container->GetCount(); ++i) {
    CControlUI* child = container->GetItemAt(i);
    if (!child || child->GetClass() != QLatin1String("DeviceKeyButton")) continue;
    auto* button = static_cast<CDeviceKeyButtonUI*>(child);
    QString prefix;
    int n = 0;
    if (SplitIndexedName(child->GetName(), &prefix, &n) &&
        prefix.compare(QLatin1String("key_"), Qt::CaseInsensitive) == 0 && n < keyCount) {
      keyButtons_[static_cast<size_t>(n)] = button;
    }
    if (SplitIndexedName(child->GetUserData(), &prefix, &n) && prefix == QLatin1String("light_") &&
        n < ledCount) {
      lightButtons_[static_cast<size_t>(n)] = button;
      button->SetLight(0xFF, 255, true);
      button->SetLight(kWhite, 255, true);
    }
  }
}

void CDevicePageUI::SetUpProfilePanel() {
  profilePanel_ = nullptr;
  if (!GetManager() || !driver_) return;
  profilePanel_ = qobject_cast<CDeviceProfileUI*>(
      GetManager()->FindSubControlByName(this, QStringLiteral("DeviceProfileItem")));
  if (!profilePanel_) return;
  profilePanel_->SetDeviceKind(hid::KindNumber(driver_->GetKind()));
  profilePanel_->SetPaths(driver_->GetDataFolder(), driver_->GetDefaultProfilePath());
  const settings::ProfileOutcome outcome = profilePanel_->InitProfiles();
  if (outcome.problem) driver_->ReportFileProblem(*outcome.problem);
  profilePanel_->SelectTab(1);
  driver_->SetProfile(profilePanel_->GetCurrentProfileId(), profilePanel_->GetCurrentProfileName());
}

void CDevicePageUI::UseSelectedProfile(int screenWidth, int screenHeight, ProfileUse use) {
  if (!profilePanel_ || !driver_) return;
  const std::string id = profilePanel_->GetCurrentProfileId();
  const std::string name = profilePanel_->GetCurrentProfileName();
  if (use == ProfileUse::Reset) {
    driver_->RequestResetProfile(id, name, screenWidth, screenHeight);
  } else {
    driver_->RequestUseProfile(id, name, screenWidth, screenHeight);
  }
}

CTabLayoutUI* CDevicePageUI::FunctionSwitch() {
  if (!functionSwitch_ && GetManager()) {
    functionSwitch_ = dynamic_cast<CTabLayoutUI*>(
        GetManager()->FindSubControlByName(this, QStringLiteral("device_function_switch")));
  }
  return functionSwitch_;
}

CTabLayoutUI* CDevicePageUI::KeyFunctionSwitch() {
  if (!keyFunctionSwitch_ && GetManager()) {
    keyFunctionSwitch_ = dynamic_cast<CTabLayoutUI*>(
        GetManager()->FindSubControlByName(this, QStringLiteral("device_key_function_switch")));
  }
  return keyFunctionSwitch_;
}

void CDevicePageUI::SwitchPage(int page) {
  page_ = page;
  CTabLayoutUI* functions = FunctionSwitch();
  CTabLayoutUI* keyFunctions = KeyFunctionSwitch();
  if (!functions || !keyFunctions || !driver_) return;
  const hid::DeviceKind kind = driver_->GetKind();
  const bool keyboardOrMouse = kind == hid::DeviceKind::Keyboard || kind == hid::DeviceKind::Mouse;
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

// ---------------------------------------------------------------- the frame

void CDevicePageUI::RenderFrame() {
  if (!driver_ || !driver_->GetLiveLighting()) return;
  ShowFrameOnKeys(driver_->Lighting().Snapshot());
  // A device that shows the frame on its LEDs gets it from its worker.
  if (driver_->StreamsFrame()) driver_->RequestStreamFrame();
}

void CDevicePageUI::ShowFrameOnKeys(const std::vector<devices::LedColor>& frame) {
  // Lights change on many keys at once: each key whose light changed is
  // marked, and the window paints them together in its next pass. (The keys
  // are opaque: repainting the panel beneath them would not reach them.)
  bool shown = false;
  for (size_t i = 0; i < frame.size() && i < lightButtons_.size(); ++i) {
    CDeviceKeyButtonUI* button = lightButtons_[i];
    if (!button || !button->isVisible()) continue;
    shown = true;
    const devices::LedColor& c = frame[i];
    if (button->SetLight(c.red | (c.green << 8) | (c.blue << 16), c.alpha, true, false)) {
      button->update();
    }
  }
  if (driver_) driver_->SetFrameShown(shown);
}

int CDevicePageUI::GetRepaintEveryFrame() const {
  for (const CDeviceKeyButtonUI* button : lightButtons_) {
    if (button) return 0;
  }
  return repaintEveryFrame_;
}

uint32_t CDevicePageUI::FrameIntervalMs() const {
  if (!driver_ || !driver_->FrameInUse()) return 500;
  // While the lighting rests the frame stands still: nothing to look at
  // until the driver asks for the next frame.
  return driver_->IsLightingResting() ? 0 : 50;
}

// ------------------------------------------------------------ bar item timers

void CDevicePageUI::OnConnected() {
  if (driver_) driver_->RequestConnect();
}

void CDevicePageUI::SyncFromDevice() {
  if (driver_) driver_->RequestSync();
}

void CDevicePageUI::PollPower() {
  if (driver_) driver_->RequestPowerPoll();
}

bool CDevicePageUI::IsChannelOpen() const { return driver_ && driver_->IsChannelOpen(); }

int CDevicePageUI::GetPowerLevel() const { return driver_ ? driver_->GetPowerLevel() : 0; }

void CDevicePageUI::OnDeviceEvent(devices::DeviceEvent event, int) {
  switch (event) {
    case devices::DeviceEvent::Busy:
      busy_ = true;
      break;
    case devices::DeviceEvent::Idle:
      busy_ = false;
      break;
    case devices::DeviceEvent::PowerStatus:
      if (powerIndicator_ && driver_) {
        const auto status = driver_->GetPowerStatus();
        powerIndicator_->ShowStatus(status.data(), static_cast<uint32_t>(status.size()));
      }
      break;
    case devices::DeviceEvent::Connected:
      RefreshPage();
      connectionShown_ = true;
      break;
    case devices::DeviceEvent::Changed:
      RefreshPage();
      break;
    case devices::DeviceEvent::MacrosWritten:
    case devices::DeviceEvent::SendFailed:
    case devices::DeviceEvent::ProfileWritten:
      break;
  }
}

}  // namespace orvik::ui
