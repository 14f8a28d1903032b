/*
 * Implements the base device page, which shows the driver's state and turns user actions and bar
 * item timers into driver requests. SetDriver and SetPageXml must come before InitPage: ResetPage
 * sizes the key and light tables from the driver's counts, and BindKeyButtons then fills them from
 * the select panel's direct children. Named controls are found through the paint manager on first
 * use and cached. For the lighting panel, shownLight_ and lightShown_ hold what the panel shows,
 * so a stale driver record is not drawn over pending changes. Each frame goes to the light buttons
 * through ShowFrameOnKeys, which batches their repaint.
 */
#include "ui/pages/device_page.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QStringList>

#include "platform/debug_log.h"
#include "ui/controls/device_key_button.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/pages/register_pages.h"
#include "ui/panels/device_profile.h"
#include "ui/panels/mp_device_power.h"

namespace orvik::ui {

namespace {

// Splits "prefix_123" at the last "_": the prefix with the "_" and the number
// (0 when nothing follows the "_"). False when there is no "_" or the tail
// is not a decimal number.
bool SplitIndexedName(const QString& text, QString* prefix, int* number) {
  // The cut is at the last "_", so "key_set_12" gives prefix "key_set_" and number 12, and
  // "light_" gives "light_" and 0.
  const qsizetype cut = text.lastIndexOf(QLatin1Char('_'));
  if (cut < 0) return false;
  *prefix = text.left(cut + 1);
  const QString tail = text.mid(cut + 1);
  // An empty tail maps to slot 0, so a name ending in "_" binds like one ending in "_0".
  if (tail.isEmpty()) {
    *number = 0;
    return true;
  }
  bool ok = false;
  const int n = tail.toInt(&ok, 10);
  // A tail such as "-3" parses but is rejected, so a true result always yields a number usable as
  // a table index.
  if (!ok || n < 0) return false;
  *number = n;
  return true;
}

// Light colours pack red in the low byte (see ShowFrameOnKeys); all three channels are full here.
constexpr uint32_t kWhite = 0xFFFFFF;
// MarkSelectedKey puts this border on the key being edited and saves the key's own border to give
// back later.
constexpr uint32_t kSelectedKeyBorder = 0xFF2C6BED;  // the accent

}  // namespace

const char* ToString(ConnectionLife life) {
  switch (life) {
    case ConnectionLife::Absent: return "absent";
    case ConnectionLife::Arrived: return "arrived";
    case ConnectionLife::Contacting: return "contacting";
    case ConnectionLife::Connected: return "connected";
    case ConnectionLife::Released: return "released";
    case ConnectionLife::Removed: return "removed";
  }
  // Every enumerator returns above, so this is reached only for a value outside the enum.
  return "unknown";
}

void CDevicePageUI::SetConnectionLife(ConnectionLife life) {
  // Repeated states are dropped, so the log shows only real transitions.
  if (life == life_) return;
  // The log names GetClass(), which is "CorvaneUSBDevice" until a driver with its own class is
  // set.
  platform::DebugLine(platform::LogCategory::Ui,
                      "connection " + GetClass().toStdString() + ": " + ToString(life_) + " -> " +
                          ToString(life));
  life_ = life;
}

CDevicePageUI::CDevicePageUI(QWidget* parent) : CHorizontalLayoutUI(parent) {
  SetOptionGroupScope(true);
}

CDevicePageUI::~CDevicePageUI() = default;

QString CDevicePageUI::GetClass() const {
  // A driven kind's page layout is rooted in a tag named as its driver class.
  const KindClasses* classes = driver_ ? FindKindClasses(driver_->GetKind()) : nullptr;
  // Without a driver, or when FindKindClasses has no entry for the kind, the generic tag is used.
  return classes ? QString::fromLatin1(classes->pageTag) : QStringLiteral("CorvaneUSBDevice");
}

QString CDevicePageUI::LanguageText(const QString& id) {
  return CResourceManager::GetInstance().GetText(id);
}

void CDevicePageUI::SetPowerIndicator(CMpDevicePowerUI* indicator) {
  powerIndicator_ = indicator;
  // With no driver GetPowerLevel gives 0, so the power layout stays hidden until a driver reports
  // a level.
  if (indicator) indicator->ShowPowerLayout(GetPowerLevel() != 0);
}

CDeviceKeyButtonUI* CDevicePageUI::KeyButton(int index) const {
  // An out-of-range index gives null, including -1 for "no key selected", which MarkSelectedKey
  // relies on.
  if (index < 0 || static_cast<size_t>(index) >= keyButtons_.size()) return nullptr;
  return keyButtons_[static_cast<size_t>(index)];
}

CDeviceKeyButtonUI* CDevicePageUI::LightButton(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lightButtons_.size()) return nullptr;
  return lightButtons_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- binding

void CDevicePageUI::ClearPage() {
  // The tables hold pointers to layout children; clearing them deletes no button.
  keyButtons_.clear();
  lightButtons_.clear();
}

bool CDevicePageUI::ResetPage() {
  ClearPage();
  if (pageXml_.isEmpty() || !driver_) return false;
  // Each slot starts null, and slots with no matching button stay null after binding.
  keyButtons_.assign(static_cast<size_t>(driver_->GetKeyCount()), nullptr);
  lightButtons_.assign(static_cast<size_t>(driver_->GetLedCount()), nullptr);
  return true;
}

void CDevicePageUI::InitPage() {
  if (!ResetPage()) return;
  // Only direct children are searched, and the first one of class "SelectPanel" is taken.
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
    // The class name is what makes the static_cast to CDeviceKeyButtonUI below valid.
    if (!child || child->GetClass() != QLatin1String("DeviceKeyButton")) continue;
    auto* button = static_cast<CDeviceKeyButtonUI*>(child);
    QString prefix;
    int n = 0;
    // The key prefix is matched case-insensitively ("Key_3" binds) but "light_" must match
    // exactly. A button can be both: name "key_5" with user data "light_12" fills keyButtons_[5]
    // and lightButtons_[12] with the same button. n is never negative here, so only the upper
    // bound is checked.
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
  // Cleared first, so a failed lookup leaves no panel from an earlier layout.
  profilePanel_ = nullptr;
  if (!GetManager() || !driver_) return;
  profilePanel_ = qobject_cast<CDeviceProfileUI*>(
      GetManager()->FindSubControlByName(this, QStringLiteral("DeviceProfileItem")));
  if (!profilePanel_) return;
  profilePanel_->SetDeviceKind(driver_->GetKind());
  profilePanel_->SetPaths(driver_->GetDataFolder(), driver_->GetDefaultProfilePath());
  const settings::ProfileOutcome outcome = profilePanel_->InitProfiles();
  // A problem with the profile files is reported through the driver, but setup goes on with what
  // InitProfiles loaded.
  if (outcome.problem) driver_->ReportFileProblem(*outcome.problem);
  profilePanel_->SelectTab(1);
  driver_->SetProfile(profilePanel_->GetCurrentProfileId(), profilePanel_->GetCurrentProfileName());
}

void CDevicePageUI::UseSelectedProfile(int screenWidth, int screenHeight, ProfileUse use) {
  if (!profilePanel_ || !driver_) return;
  // The id and name are read from the panel when this is called, so they follow its current
  // selection.
  const std::string id = profilePanel_->GetCurrentProfileId();
  const std::string name = profilePanel_->GetCurrentProfileName();
  if (use == ProfileUse::Reset) {
    driver_->RequestResetProfile(id, name, screenWidth, screenHeight);
  } else {
    driver_->RequestUseProfile(id, name, screenWidth, screenHeight);
  }
}

CTabLayoutUI* CDevicePageUI::FunctionSwitch() {
  // The lookup is retried on every call until it succeeds, and it needs a paint manager.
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

void CDevicePageUI::SwitchPage(DevicePage page) {
  // page_ is recorded even when the tabs or the driver are missing, so GetPage reports the
  // requested page.
  page_ = page;
  CTabLayoutUI* functions = FunctionSwitch();
  CTabLayoutUI* keyFunctions = KeyFunctionSwitch();
  if (!functions || !keyFunctions || !driver_) return;
  const hid::DeviceKind kind = driver_->GetKind();
  const bool keyboardOrMouse = kind == hid::DeviceKind::Keyboard || kind == hid::DeviceKind::Mouse;
  // A keyTab of -1 leaves the key function tab as it is, and a null style keeps the current style.
  auto show = [&](int functionTab, int keyTab, const char* style) {
    functions->SelectItem(functionTab);
    if (keyTab >= 0) keyFunctions->SelectItem(keyTab);
    if (style) functions->SetAttribute(QStringLiteral("style"), QString::fromLatin1(style));
  };
  switch (page) {
    // Keys, for example, selects function tab 0 and key tab 1 and sets "key_bk_style".
    case DevicePage::Lighting: show(0, 0, "light_bk_style"); break;
    case DevicePage::Keys: show(0, 1, "key_bk_style"); break;
    case DevicePage::Macros: show(1, -1, "macro_bk_style"); break;
    case DevicePage::System:
      // Keyboards and mice have their own function tab 3. Other kinds show the same tabs as Magic,
      // with the style unchanged.
      if (keyboardOrMouse) {
        show(3, -1, "function_bk_style");
      } else {
        show(0, 2, nullptr);
      }
      break;
    case DevicePage::Magic: show(0, 2, nullptr); break;
    case DevicePage::Cursor: show(2, -1, nullptr); break;
    case DevicePage::Voice: show(0, 1, nullptr); break;
    case DevicePage::Surround: show(1, -1, nullptr); break;
    default: show(0, 0, nullptr); break;
  }
}

// ------------------------------------------------------- the page's controls

bool CDevicePageUI::OnPageNotify(const TNotifyUI& msg, int screenWidth, int screenHeight) {
  if (!msg.pSender) return false;
  bool inside = false;
  // The walk up the sender's parent chain counts the page itself as inside.
  for (const QObject* o = msg.pSender; o && !inside; o = o->parent()) inside = o == this;
  if (!inside) return false;
  const QString name = msg.pSender->GetName();
  if (msg.sType == QLatin1String("selectchanged")) {
    // Only select changes get the screen size, which profile requests pass on to the driver.
    return OnPageSelectChanged(name, screenWidth, screenHeight);
  }
  if (msg.sType == QLatin1String("valuechanged")) return OnPageValueChanged(name);
  if (msg.sType == QLatin1String("movevaluechanged")) return OnPageMoveValueChanged(name);
  if (msg.sType == QLatin1String("click")) return OnPageClick(name);
  if (msg.sType == QLatin1String("killfocus")) return OnPageKillFocus(name);
  return false;
}

QString CDevicePageUI::GetProfileNameText() {
  if (!profileNameEdit_ && GetManager()) {
    // Found once and cached; an empty string is returned while there is no manager or edit.
    profileNameEdit_ =
        GetManager()->FindSubControlByName(this, QStringLiteral("device_profile_name_edit"));
  }
  return profileNameEdit_ ? profileNameEdit_->GetText() : QString();
}

void CDevicePageUI::SetProfileNameText(const QString& text) {
  (void)GetProfileNameText();  // finds the edit
  if (profileNameEdit_) profileNameEdit_->SetText(text);
}

// ------------------------------------------------------------ option helpers

COptionUI* CDevicePageUI::IndexedOption(const char* prefix, int index) {
  if (!GetManager()) return nullptr;
  // The name is the prefix followed by the decimal index, e.g. "opt_" and 2 give "opt_2".
  return dynamic_cast<COptionUI*>(GetManager()->FindSubControlByName(
      this, QString::fromLatin1(prefix) + QString::number(index)));
}

void CDevicePageUI::ShowOption(COptionUI*& cache, const char* name, bool on) {
  if (auto* o = PageControl(cache, QString::fromLatin1(name))) o->Selected(on, false);
}

bool CDevicePageUI::IsOptionOn(COptionUI*& cache, const char* name) {
  auto* o = PageControl(cache, QString::fromLatin1(name));
  return o && o->IsSelected();
}

int CDevicePageUI::ShowOneOf(const char* prefix, int count, int index) {
  // An out-of-range index falls back to 0: with count 4 and index 7, option 0 is selected and 0
  // returned. Options that are not found are skipped.
  if (index < 0 || index >= count) index = 0;
  for (int i = 0; i < count; ++i) {
    if (COptionUI* option = IndexedOption(prefix, i)) option->Selected(i == index, false);
  }
  return index;
}

// ---------------------------------------------------------------- keys

void CDevicePageUI::MarkSelectedKey(int index) {
  // selectedKey_ is not changed here, so it must still name the previously marked key. Restoring
  // its border before saving the new one means re-marking the same key saves its real border, not
  // the accent.
  if (CDeviceKeyButtonUI* previous = KeyButton(selectedKey_)) {
    previous->SetBorderColor(selectedKeyBorder_);
  }
  if (CDeviceKeyButtonUI* button = KeyButton(index)) {
    selectedKeyBorder_ = button->GetBorderColor();
    button->SetBorderColor(kSelectedKeyBorder);
  }
}

void CDevicePageUI::ShowKeyCaption(int key, const QString& title, const QString& caption) {
  CDeviceKeyButtonUI* button = KeyButton(key);
  if (!button) return;
  // With title "Esc" and caption "esc", the mark is hidden.
  button->SetKeySetHidden(caption.compare(title, Qt::CaseInsensitive) == 0);
  // The tooltip reads: title, a newline, the "Key_Set" text, then the caption.
  button->SetToolTip(title + QLatin1Char('\n') + LanguageText(QStringLiteral("Key_Set")) + caption);
}

std::optional<QString> CDevicePageUI::CaptionText(const devices::KeyCaption& caption) {
  switch (caption.kind) {
    // None returns nullopt, so the caller keeps the current caption.
    case devices::CaptionKind::None:
      break;
    case devices::CaptionKind::Literal:
      // A Literal with no parts gives an empty string, which still replaces the caption.
      return caption.parts.empty() ? QString() : QString::fromStdString(caption.parts[0]);
    case devices::CaptionKind::TextIds: {
      QStringList parts;
      // Each id is looked up in the current language; an empty part list gives an empty string.
      for (const std::string& id : caption.parts) parts << LanguageText(QString::fromStdString(id));
      return parts.join(QLatin1Char('+'));
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------- lighting panel

void CDevicePageUI::BindLightPanel() {
  // Reset first, so a failed lookup leaves no panel from an earlier layout.
  light_ = nullptr;
  if (GetManager()) {
    light_ = qobject_cast<CLightControlUI*>(
        GetManager()->FindSubControlByName(this, QStringLiteral("LightControlItem")));
  }
  if (!light_) return;
  light_->SetHost(this);
  if (driver_) light_->SetDeviceKind(driver_->GetKind());
  // Clearing both makes the next ShowLightPanel refill the effects and redraw the record.
  panelEffectNames_.clear();
  lightShown_ = false;
}

void CDevicePageUI::ShowLightPanel(const std::vector<std::string>& effectNames,
                                   const std::vector<uint8_t>& effectVisible, int sliderMax) {
  if (!light_) return;
  // Effects are refilled only when the names change; a change in effectVisible alone does not
  // refill them.
  if (effectNames != panelEffectNames_) {
    panelEffectNames_ = effectNames;
    light_->FillModes(effectNames, effectVisible, sliderMax, sliderMax);
    // After a refill the record is drawn again even when it equals the one shown before.
    lightShown_ = false;
  }
  ShowLightRecord();
}

void CDevicePageUI::ShowLightRecord() {
  if (!light_ || !driver_) return;
  // While changes the panel asked for wait on the worker, the driver's
  // record is older than the panel's: showing it would undo them on screen
  // and under the next change.
  if (lightShown_ && driver_->IsBusy()) return;
  const settings::LightInfoRecord record = driver_->GetLightInfoRecord();
  // An unchanged record is not drawn again.
  if (lightShown_ && record == shownLight_) return;
  light_->ShowLighting(record);
  shownLight_ = record;
  lightShown_ = true;
}

settings::LightInfoRecord CDevicePageUI::CurrentLightInfo() const {
  // Once the panel has shown a record, its own changes win over the driver's record, even ones the
  // driver has not taken yet.
  if (lightShown_) return shownLight_;
  return driver_ ? driver_->GetLightInfoRecord() : settings::LightInfoRecord{};
}

void CDevicePageUI::ChangeLightInfo(const settings::LightInfoRecord& record) {
  if (!driver_) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen, QSize() passes -1 for both sides.
  const QSize size = screen ? screen->size() : QSize();
  // The record is noted before the request, so ShowLightRecord keeps it on screen while the driver
  // is busy.
  shownLight_ = record;
  lightShown_ = true;
  RequestLightInfo(record, size.width(), size.height());
}

// ---------------------------------------------------------------- the frame

void CDevicePageUI::RenderFrame() {
  // Nothing is drawn or streamed unless the driver reports live lighting.
  if (!driver_ || !driver_->GetLiveLighting()) return;
  ShowFrameOnKeys(driver_->Lighting().Snapshot());
  // A device that shows the frame on its LEDs gets it from its worker.
  if (driver_->StreamsFrame()) driver_->RequestStreamFrame();
}

void CDevicePageUI::ShowFrameOnKeys(const std::vector<devices::LedColor>& frame) {
  // Lights change on many keys at once: each key whose light changed is
  // marked (on a plain panel, in the painter that draws the panel's keys),
  // and the window paints them together in its next pass.
  // Keys drawn by one painter are marked there all at once.
  bool shown = false;
  QWidget* owner = nullptr;
  QRegion changed;
  // The loop stops at the shorter of the frame and the table, so extra frame entries are ignored.
  for (size_t i = 0; i < frame.size() && i < lightButtons_.size(); ++i) {
    CDeviceKeyButtonUI* button = lightButtons_[i];
    if (!button || !button->isVisible()) continue;
    // A visible button counts as shown even if its colour did not change.
    shown = true;
    const devices::LedColor& c = frame[i];
    // Red goes in the low byte: red 0x10, green 0x20, blue 0x30 pack to 0x302010. A false result
    // means nothing changed, so the key needs no repaint.
    if (!button->SetLight(c.red | (c.green << 8) | (c.blue << 16), c.alpha, true, false)) continue;
    QWidget* paintOwner = button->GetPaintOwner();
    // Only the first paint owner that shares the button's parent collects regions. Buttons with
    // another owner, or with none, repaint themselves.
    if (paintOwner && paintOwner->parentWidget() == button->parentWidget() &&
        (owner == nullptr || owner == paintOwner)) {
      owner = paintOwner;
      // Subtracting the owner's position moves the button's rectangle into the owner's
      // coordinates; this works because both share a parent.
      changed += button->geometry().translated(-owner->pos());
    } else {
      button->Invalidate();
    }
  }
  // A single update covers every changed key of that owner.
  if (owner) owner->update(changed);
  if (driver_) driver_->SetFrameShown(shown);
}

int CDevicePageUI::GetRepaintEveryFrame() const {
  for (const CDeviceKeyButtonUI* button : lightButtons_) {
    // Any bound light button repaints itself, so the panel is not repainted every frame.
    if (button) return 0;
  }
  return repaintEveryFrame_;
}

uint32_t CDevicePageUI::FrameIntervalMs() const {
  // 500 ms is used when there is no driver or the frame is unused.
  if (!driver_ || !driver_->FrameInUse()) return 500;
  // While the lighting rests the frame stands still: nothing to look at
  // until the driver asks for the next frame.
  return driver_->IsLightingResting() ? 0 : 50;
}

// ------------------------------------------------------------ bar item timers

void CDevicePageUI::RequestConnect() {
  if (!driver_) return;
  // Contacting is set before the request, so a Connected event that follows finds it.
  SetConnectionLife(ConnectionLife::Contacting);
  driver_->RequestConnect();
}

void CDevicePageUI::RequestSync() {
  if (driver_) driver_->RequestSync();
}

void CDevicePageUI::RequestPowerPoll() {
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
        // The power status is passed on as a pointer and size.
        powerIndicator_->ShowStatus(status.data(), static_cast<uint32_t>(status.size()));
      }
      break;
    case devices::DeviceEvent::Connected:
      // The page is refreshed before the life is changed, even when the device was already
      // released or removed.
      RefreshPage();
      // A first contact that finished after the device was released or
      // removed is not the connection of a device present.
      if (life_ != ConnectionLife::Released && life_ != ConnectionLife::Removed) {
        SetConnectionLife(ConnectionLife::Connected);
      }
      break;
    case devices::DeviceEvent::Changed:
      RefreshPage();
      break;
    case devices::DeviceEvent::MacrosWritten:
    // The base page does nothing for these events.
    case devices::DeviceEvent::SendFailed:
    case devices::DeviceEvent::ProfileWritten:
      break;
  }
}

}  // namespace orvik::ui
