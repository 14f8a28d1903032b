#include "ui/pages/keyboard_page.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "devices/key_captions.h"
#include "devices/light_panel_layout.h"
#include "ui/controls/device_key_button.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/edit.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/slider.h"
#include "ui/panels/device_profile.h"

namespace orvik::ui {

namespace {
constexpr uint32_t kSelectedKeyBorder = 0xFF2C6BED;  // the accent
}  // namespace

CKeyboardPageUI::CKeyboardPageUI(QWidget* parent) : CDevicePageUI(parent) {}

QString CKeyboardPageUI::GetClass() const {
  return QStringLiteral("CorvaneKeyboardDevice");
}

devices::CCorvaneKeyboardDevice* CKeyboardPageUI::Keyboard() const {
  return dynamic_cast<devices::CCorvaneKeyboardDevice*>(driver_);
}

template <typename T>
T* CKeyboardPageUI::PageControl(T*& cache, const QString& name) {
  if (!cache && GetManager()) {
    cache = dynamic_cast<T*>(GetManager()->FindSubControlByName(this, name));
  }
  return cache;
}

COptionUI* CKeyboardPageUI::IndexedOption(const char* prefix, int index) {
  if (!GetManager()) return nullptr;
  return dynamic_cast<COptionUI*>(GetManager()->FindSubControlByName(
      this, QString::fromLatin1(prefix) + QString::number(index)));
}

// ---------------------------------------------------------------------- page

void CKeyboardPageUI::InitPage() {
  BuildPage();
}

void CKeyboardPageUI::BuildPage() {
  if (!ResetPage()) return;
  if (GetManager()) {
    // Only the layout of the keyboard that arrived is built now.
    const int productLayout =
        devices::CCorvaneKeyboardDevice::LayoutForProduct(driver_->DeviceEntry().productId);
    SelectLayout(productLayout >= 0 ? productLayout : 0);
    lightPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("LightControlItem"));
    macroPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("MacroControlItem"));
    keySetPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("KeySetControlItem"));
    keySetHint_ = GetManager()->FindSubControlByName(this, QStringLiteral("key_panel_placeholder"));
  }
  keySet_ = qobject_cast<CKeySetControlUI*>(keySetPanel_);
  if (keySet_) {
    keySet_->Bind();
    keySet_->SetHost(this);
    keySet_->SetDeviceKind(hid::DeviceKind::Keyboard);
    panelMacroNames_.clear();
    keySet_->SetMacroNames({});
  }
  if (keySetPanel_) keySetPanel_->SetVisible(false);
  if (keySetHint_) keySetHint_->SetVisible(true);
  light_ = qobject_cast<CLightControlUI*>(lightPanel_);
  if (light_) {
    light_->SetHost(this);
    light_->SetDeviceKind(hid::DeviceKind::Keyboard);
    panelEffectNames_.clear();
    lightShown_ = false;
  }
  macro_ = qobject_cast<CMacroControlUI*>(macroPanel_);
  if (macro_ && driver_) {
    macro_->SetMacroFolder(driver_->GetDataFolder());
    (void)macro_->LoadMacroList();
  }
  SetUpProfilePanel();
  if (driver_) SetProfileNameText(QString::fromStdString(driver_->GetProfileDisplayName()));
}

CContainerUI* CKeyboardPageUI::LayoutPanel(CPaintManagerUI& pm, CControlUI* root, int n) {
  if (auto* panel = dynamic_cast<CContainerUI*>(
          pm.FindSubControlByName(root, QStringLiteral("keyboard_device_key_light_%1").arg(n)))) {
    return panel;
  }
  auto* holder = dynamic_cast<CContainerUI*>(
      pm.FindSubControlByName(root, QStringLiteral("keyboard_layout_page_%1").arg(n)));
  if (!holder) return nullptr;
  CDialogBuilder builder;
  CControlUI* built =
      builder.Create(QStringLiteral("XML/DeviceXml/keyboard_layout_%1.xml").arg(n), &pm);
  auto* panel = dynamic_cast<CContainerUI*>(built);
  if (!panel) {
    delete built;
    return nullptr;
  }
  if (!holder->AddAt(panel, std::min(1, holder->GetCount()))) {
    delete panel;
    return nullptr;
  }
  return panel;
}

void CKeyboardPageUI::SelectLayout(int layout) {
  if (layout < 0 || layout >= devices::kKeyboardLayouts || !GetManager()) return;
  CContainerUI* panel = LayoutPanel(*GetManager(), this, layout);
  if (auto* tabs = dynamic_cast<CTabLayoutUI*>(
          GetManager()->FindSubControlByName(this, QStringLiteral("keyboard_device_key_layout")))) {
    tabs->SelectItem(layout);
  }
  if (!panel) return;
  layout_ = layout;
  selectPanel_ = panel;
  BindKeyButtons(panel);
}

void CKeyboardPageUI::UseSelectedProfile(int screenWidth, int screenHeight, ProfileUse use) {
  if (CDeviceProfileUI* panel = ProfilePanel()) {
    SetProfileNameText(QString::fromStdString(panel->GetCurrentProfileName()));
  }
  CDevicePageUI::UseSelectedProfile(screenWidth, screenHeight, use);
}

void CKeyboardPageUI::SwitchPage(int page) {
  // A key is selected for assignment on the keys page only.
  if (page != 2 && GetSelectedKey() >= 0) SelectKey(-1);
  CDevicePageUI::SwitchPage(page);
  if (auto* fn = KeyButton(devices::kFnKey)) {
    if (page == 1) fn->SetEnabled(true);
    if (page == 2) fn->SetEnabled(false);
  }
}

void CKeyboardPageUI::RefreshPage() {
  devices::CCorvaneKeyboardDevice* keyboard = Keyboard();
  if (!keyboard) return;
  if (editsPending_ && keyboard->IsBusy()) {
    // A refresh from work queued before the page's own changes (the first
    // contact's profile write, for one) would show the old values and send
    // them with the next change: the page's records stay until the driver
    // has taken them.
    devices::KeyboardView fresh = keyboard->View();
    fresh.system = view_.system;
    if (fresh.keys.size() == view_.keys.size()) fresh.keys = view_.keys;
    view_ = std::move(fresh);
  } else {
    editsPending_ = false;
    view_ = keyboard->View();
  }
  if (view_.layout != layout_) SelectLayout(view_.layout);
  if (!view_.profileName.empty()) SetProfileNameText(QString::fromStdString(view_.profileName));
  UpdateKeyCaptions();
  if (keySet_ && view_.macroNames != panelMacroNames_) {
    panelMacroNames_ = view_.macroNames;
    std::vector<QString> names;
    for (const std::string& name : panelMacroNames_) names.push_back(QString::fromStdString(name));
    keySet_->SetMacroNames(names);
  }
  if (light_) {
    if (view_.effectNames != panelEffectNames_) {
      panelEffectNames_ = view_.effectNames;
      light_->FillModes(view_.effectNames, view_.effectVisible, devices::kLightSliderMax,
                        devices::kLightSliderMax);
      lightShown_ = false;
    }
    ShowLightRecord();
  }
  const settings::KeyboardSystemRecord& system = view_.system;
  ShowWinLock(system.winFlag != 0);
  ShowWFlag(system.wFlag != 0);
  ShowKey6(system.key6Flag != 0);
  ShowRepeatRate(system.repeat);
  ShowRepeatDelay(system.repeatDelay);
  ClearRepeatTest();
  ShowRepeatTestTip();
  ShowPollingRate(system.pollingRate);
}

void CKeyboardPageUI::SelectKey(int index) {
  const bool known = index >= 0 && static_cast<size_t>(index) < view_.keys.size();
  // The key being edited wears the accent as its border.
  if (CDeviceKeyButtonUI* previous = KeyButton(GetSelectedKey())) {
    previous->SetBorderColor(selectedKeyBorder_);
  }
  if (CDeviceKeyButtonUI* button = known ? KeyButton(index) : nullptr) {
    selectedKeyBorder_ = button->GetBorderColor();
    button->SetBorderColor(kSelectedKeyBorder);
  }
  CDevicePageUI::SelectKey(known ? index : -1);
  if (keySetPanel_) keySetPanel_->SetVisible(known);
  if (keySetHint_) keySetHint_->SetVisible(!known);
  if (keySet_ && known) {
    keySet_->LoadKeyRecord(view_.keys[static_cast<size_t>(index)]);
    keySet_->EnableButtons(false);
  }
}

void CKeyboardPageUI::StoreKeyRecord(const settings::KeyRecord& record) {
  const int key = GetSelectedKey();
  if (key < 0 || static_cast<size_t>(key) >= view_.keys.size()) return;
  // The caption follows at once; the driver keeps the record in its key
  // list and in the profile it holds.
  view_.keys[static_cast<size_t>(key)] = record;
  UpdateKeyCaptions();
  if (auto* keyboard = Keyboard()) {
    editsPending_ = true;
    keyboard->RequestKeyRecord(key, record);
  }
}

void CKeyboardPageUI::OnDeviceEvent(devices::DeviceEvent event, int value) {
  CDevicePageUI::OnDeviceEvent(event, value);
  // The driver took every change asked of it: what it holds now is shown.
  if (event != devices::DeviceEvent::Idle) return;
  if (editsPending_) RefreshPage();
  ShowLightRecord();
}

void CKeyboardPageUI::ShowLightRecord() {
  auto* keyboard = Keyboard();
  if (!light_ || !keyboard) return;
  // While changes the panel asked for wait on the worker, the driver's
  // record is older than the panel's: showing it would undo them on screen
  // and under the next change.
  if (lightShown_ && keyboard->IsBusy()) return;
  const settings::LightInfoRecord record = keyboard->GetLightInfoRecord();
  if (lightShown_ && record == shownLight_) return;
  light_->ShowLighting(record);
  shownLight_ = record;
  lightShown_ = true;
}

settings::LightInfoRecord CKeyboardPageUI::CurrentLightInfo() const {
  // The panel's record: the changes asked for so far, taken or not yet.
  if (lightShown_) return shownLight_;
  auto* keyboard = Keyboard();
  return keyboard ? keyboard->GetLightInfoRecord() : settings::LightInfoRecord{};
}

void CKeyboardPageUI::ChangeLightInfo(const settings::LightInfoRecord& record) {
  auto* keyboard = Keyboard();
  if (!keyboard) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->size() : QSize();
  // What the panel shows already is what the driver will hold.
  shownLight_ = record;
  lightShown_ = true;
  keyboard->RequestLightInfo(record, size.width(), size.height());
}

void CKeyboardPageUI::SelectCustomGroup(int group) {
  if (auto* keyboard = Keyboard()) keyboard->RequestCustomGroup(group);
}

void CKeyboardPageUI::FillCustom(bool on) {
  if (auto* keyboard = Keyboard()) keyboard->RequestFillCustom(on);
}

void CKeyboardPageUI::SaveKeysToDevice() {
  if (auto* keyboard = Keyboard()) keyboard->RequestSaveKeys();
}

bool CKeyboardPageUI::OnPageClick(const QString& control) {
  if (control != QLatin1String("reset_repeat_btn")) return false;
  ClearRepeatTest();
  return true;
}

void CKeyboardPageUI::PaintKey(int key) {
  if (auto* keyboard = Keyboard()) keyboard->RequestPaintKey(key);
}

// ------------------------------------------------------------- function page

int CKeyboardPageUI::ShowOneOf(const char* prefix, int count, int index) {
  if (index < 0 || index >= count) index = 0;
  for (int i = 0; i < count; ++i) {
    if (COptionUI* option = IndexedOption(prefix, i)) option->Selected(i == index, false);
  }
  return index;
}

void CKeyboardPageUI::ShowPollingRate(int index) {
  ShowOneOf("polling_rate_option_", devices::kPollingRates, index);
}

void CKeyboardPageUI::ShowOption(COptionUI*& cache, const char* name, bool on) {
  if (auto* o = PageControl(cache, QString::fromLatin1(name))) o->Selected(on, false);
}

bool CKeyboardPageUI::IsOptionOn(COptionUI*& cache, const char* name) {
  auto* o = PageControl(cache, QString::fromLatin1(name));
  return o && o->IsSelected();
}

void CKeyboardPageUI::ShowWinLock(bool on) {
  ShowOption(winLock_, "winlockflag_option", on);
}
void CKeyboardPageUI::ShowWFlag(bool on) {
  ShowOption(wFlag_, "wflag_option", on);
}
void CKeyboardPageUI::ShowKey6(bool on) {
  ShowOption(key6_, "6flag_option", on);
}
bool CKeyboardPageUI::IsWinLock() {
  return IsOptionOn(winLock_, "winlockflag_option");
}
bool CKeyboardPageUI::IsWFlag() {
  return IsOptionOn(wFlag_, "wflag_option");
}
bool CKeyboardPageUI::IsKey6() {
  return IsOptionOn(key6_, "6flag_option");
}

void CKeyboardPageUI::ShowRepeatRate(int value) {
  if (auto* s = PageControl(repeatSlider_, QStringLiteral("repeat_rate_slider")))
    s->SetValue(value);
}

int CKeyboardPageUI::GetRepeatRate() {
  auto* s = PageControl(repeatSlider_, QStringLiteral("repeat_rate_slider"));
  return s ? s->GetValue() : 0;
}

void CKeyboardPageUI::ShowRepeatDelay(int index) {
  index = ShowOneOf("repeat_delay_check_", devices::kRepeatDelays, index);
  if (auto* label = PageControl(repeatLabel_, QStringLiteral("repeat_delay_time_label1"))) {
    label->SetText(LanguageText(QStringLiteral("Repeat_Delay_Time")) +
                   QString::number(index * 250 + 250) + QStringLiteral("ms"));
  }
}

void CKeyboardPageUI::ClearRepeatTest() {
  if (auto* box = PageControl(repeatInput_, QStringLiteral("repeat_input_richedit"))) {
    box->SetText(QString());
  }
}

void CKeyboardPageUI::ShowRepeatTestTip() {
  if (auto* box = PageControl(repeatInput_, QStringLiteral("repeat_input_richedit"))) {
    box->SetToolTip(LanguageText(QStringLiteral("Repeat_input_text")));
  }
}

QString CKeyboardPageUI::GetProfileNameText() {
  auto* edit = PageControl(profileNameEdit_, QStringLiteral("device_profile_name_edit"));
  return edit ? edit->GetText() : QString();
}

void CKeyboardPageUI::SetProfileNameText(const QString& text) {
  if (auto* edit = PageControl(profileNameEdit_, QStringLiteral("device_profile_name_edit"))) {
    edit->SetText(text);
  }
}

bool CKeyboardPageUI::OnFunctionSelectChanged(const QString& control, int screenWidth,
                                              int screenHeight) {
  devices::CCorvaneKeyboardDevice* keyboard = Keyboard();
  if (!keyboard) return false;
  settings::KeyboardSystemRecord& system = view_.system;
  // The profile keeps every change; the keyboard gets those it holds.
  auto store = [&](bool send) {
    editsPending_ = true;
    keyboard->RequestSystemSettings(system, send, screenWidth, screenHeight);
  };
  const QString pollingPrefix = QStringLiteral("polling_rate_option_");
  const QString delayPrefix = QStringLiteral("repeat_delay_check_");
  bool ok = false;
  if (control.startsWith(pollingPrefix)) {
    const int n = control.mid(pollingPrefix.size()).toInt(&ok);
    if (!ok) return false;
    ShowPollingRate(n);
    system.pollingRate = static_cast<uint16_t>(n >= 0 && n < devices::kPollingRates ? n : 0);
    store(true);
    return true;
  }
  if (control.startsWith(delayPrefix)) {
    const int n = control.mid(delayPrefix.size()).toInt(&ok);
    if (!ok) return false;
    ShowRepeatDelay(n);
    system.repeatDelay = static_cast<uint16_t>(n >= 0 && n < devices::kRepeatDelays ? n : 0);
    store(false);
    return true;
  }
  if (control == QLatin1String("winlockflag_option")) {
    system.winFlag = IsWinLock() ? 1 : 0;
  } else if (control == QLatin1String("wflag_option")) {
    system.wFlag = IsWFlag() ? 1 : 0;
  } else if (control == QLatin1String("6flag_option")) {
    system.key6Flag = IsKey6() ? 1 : 0;
  } else {
    return false;
  }
  store(true);
  return true;
}

bool CKeyboardPageUI::OnFunctionValueChanged(const QString& control) {
  devices::CCorvaneKeyboardDevice* keyboard = Keyboard();
  if (!keyboard || control != QLatin1String("repeat_rate_slider")) return false;
  view_.system.repeat = static_cast<uint16_t>(std::clamp(GetRepeatRate(), 0, 0xFFFF));
  editsPending_ = true;
  keyboard->RequestSystemSettings(view_.system, false, 0, 0);
  return true;
}

void CKeyboardPageUI::UpdateKeyCaptions() {
  for (size_t k = 0; k < view_.keys.size(); ++k) {
    const devices::KeyCaption caption =
        devices::CaptionForAssignment(view_.keys[k].current, view_.macroNames);
    QString text;
    switch (caption.kind) {
      case devices::CaptionKind::None:
        continue;
      case devices::CaptionKind::Literal:
        text = caption.parts.empty() ? QString() : QString::fromStdString(caption.parts[0]);
        break;
      case devices::CaptionKind::TextIds: {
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
  ShowRepeatDelay(view_.system.repeatDelay);
  ShowRepeatTestTip();
}

void CKeyboardPageUI::SetKeyCaption(int key, const QString& caption) {
  CDeviceKeyButtonUI* button = KeyButton(key);
  if (!button) return;
  const QString title = LanguageText(QString::fromStdString(devices::DefaultCaptionId(key)));
  button->SetKeySetHidden(caption.compare(title, Qt::CaseInsensitive) == 0);
  button->SetToolTip(title + QLatin1Char('\n') + LanguageText(QStringLiteral("Key_Set")) + caption);
}

}  // namespace orvik::ui
