/*
 * Keeps a copy of the keyboard driver's state in view_ and draws it on the page. BuildPage finds
 * the page's panels and builds the on-screen layout that matches the connected product.
 * RefreshPage copies the driver's view and pushes it to the key captions, the macro names, the
 * light panel and the system controls. User edits (key records, system options, the repeat slider)
 * go into view_ first, set editsPending_ and then ask the driver. Until an Idle event arrives, a
 * refresh that finds the driver busy keeps the page's own records. Most other requests go straight
 * to the driver from Keyboard().
 */
#include "ui/pages/keyboard_page.h"

#include <algorithm>

#include "devices/key_captions.h"
#include "devices/light_panel_layout.h"
#include "settings/macro_store.h"
#include "ui/controls/device_key_button.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/edit.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/slider.h"
#include "ui/panels/device_profile.h"

namespace orvik::ui {

CKeyboardPageUI::CKeyboardPageUI(QWidget* parent) : CDevicePageUI(parent) {}

devices::CCorvaneKeyboardDevice* CKeyboardPageUI::Keyboard() const {
  // Null when driver_ is unset or is another driver class; the callers in this file check the
  // result before using it.
  return dynamic_cast<devices::CCorvaneKeyboardDevice*>(driver_);
}

// ---------------------------------------------------------------------- page

void CKeyboardPageUI::InitPage() {
  BuildPage();
}

void CKeyboardPageUI::BuildPage() {
  // When ResetPage reports failure, nothing below is built or bound.
  if (!ResetPage()) return;
  if (GetManager()) {
    // Only the layout of the keyboard that arrived is built now.
    const int productLayout =
        devices::CCorvaneKeyboardDevice::LayoutForProduct(driver_->DeviceEntry().productId);
    // A product with no layout of its own gets -1 from LayoutForProduct and falls back to layout
    // 0.
    SelectLayout(productLayout >= 0 ? productLayout : 0);
    // Without a manager these three pointers keep whatever they held before this call.
    macroPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("MacroControlItem"));
    keySetPanel_ = GetManager()->FindSubControlByName(this, QStringLiteral("KeySetControlItem"));
    keySetHint_ = GetManager()->FindSubControlByName(this, QStringLiteral("key_panel_placeholder"));
  }
  // Null when the named control is missing or is not a key-set panel, and then the key-set setup
  // is skipped.
  keySet_ = qobject_cast<CKeySetControlUI*>(keySetPanel_);
  if (keySet_) {
    keySet_->Bind();
    keySet_->SetHost(this);
    keySet_->SetDeviceKind(hid::DeviceKind::Keyboard);
    // Both sides start empty, so the next RefreshPage sees a difference and pushes the driver's
    // macro names, unless the driver has none.
    panelMacroNames_.clear();
    keySet_->SetMacroNames({});
  }
  // No key is selected yet: the hint shows in place of the panel until SelectKey swaps them.
  if (keySetPanel_) keySetPanel_->SetVisible(false);
  if (keySetHint_) keySetHint_->SetVisible(true);
  BindLightPanel();
  macro_ = qobject_cast<CMacroControlUI*>(macroPanel_);
  if (macro_ && driver_) {
    macro_->SetMacroFolder(driver_->GetDataFolder());
    (void)macro_->LoadMacroList();
  }
  SetUpProfilePanel();
  // Shown until a RefreshPage brings a non-empty profile name in view_.
  if (driver_) SetProfileNameText(QString::fromStdString(driver_->GetProfileDisplayName()));
}

CContainerUI* CKeyboardPageUI::LayoutPanel(CPaintManagerUI& pm, CControlUI* root, int n) {
  // A panel already built, or one the page's own layout holds, is reused, so each layout is built
  // once at most.
  if (auto* panel = dynamic_cast<CContainerUI*>(
          pm.FindSubControlByName(root, QStringLiteral("keyboard_device_key_light_%1").arg(n)))) {
    return panel;
  }
  auto* holder = dynamic_cast<CContainerUI*>(
      pm.FindSubControlByName(root, QStringLiteral("keyboard_layout_page_%1").arg(n)));
  // Without its tab holder a layout cannot be built, so it reports none.
  if (!holder) return nullptr;
  CDialogBuilder builder;
  CControlUI* built =
      builder.Create(QStringLiteral("XML/DeviceXml/keyboard_layout_%1.xml").arg(n), &pm);
  auto* panel = dynamic_cast<CContainerUI*>(built);
  // A root that is not a container cannot serve as a key panel, so it is freed and nothing is
  // inserted.
  if (!panel) {
    delete built;
    return nullptr;
  }
  // Inserts after the first child when there is one. For example, a holder with two spacers (count
  // 2) gets the panel at index 1, between them; an empty holder gets it at index 0. When the
  // insert fails the panel is freed so nothing leaks.
  if (!holder->AddAt(panel, std::min(1, holder->GetCount()))) {
    delete panel;
    return nullptr;
  }
  return panel;
}

void CKeyboardPageUI::SelectLayout(int layout) {
  // An out-of-range layout, or no manager, leaves the page as it was.
  if (layout < 0 || layout >= devices::kKeyboardLayouts || !GetManager()) return;
  CContainerUI* panel = LayoutPanel(*GetManager(), this, layout);
  if (auto* tabs = dynamic_cast<CTabLayoutUI*>(
          GetManager()->FindSubControlByName(this, QStringLiteral("keyboard_device_key_layout")))) {
    // The tab switches even when no panel is found. layout_ then keeps its old value, so the next
    // RefreshPage sees the mismatch and tries again.
    tabs->SelectItem(layout);
  }
  if (!panel) return;
  layout_ = layout;
  selectPanel_ = panel;
  // The key buttons are rebound to the new panel, so key clicks and captions reach that layout's
  // buttons.
  BindKeyButtons(panel);
}

void CKeyboardPageUI::UseSelectedProfile(int screenWidth, int screenHeight, ProfileUse use) {
  if (CDeviceProfileUI* panel = ProfilePanel()) {
    // Set before the base class applies the profile, so the name shows even while that work is
    // pending.
    SetProfileNameText(QString::fromStdString(panel->GetCurrentProfileName()));
  }
  CDevicePageUI::UseSelectedProfile(screenWidth, screenHeight, use);
}

void CKeyboardPageUI::SwitchPage(DevicePage page) {
  // A key is selected for assignment on the keys page only.
  if (page != DevicePage::Keys && GetSelectedKey() >= 0) SelectKey(-1);
  CDevicePageUI::SwitchPage(page);
  // Fn can be painted on the lighting page but not assigned on the keys page. Other pages leave
  // its state unchanged.
  if (auto* fn = KeyButton(devices::kFnKey)) {
    if (page == DevicePage::Lighting) fn->SetEnabled(true);
    if (page == DevicePage::Keys) fn->SetEnabled(false);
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
    // Keys are kept only while both lists have the same length. If the driver's key list changed
    // size, its own records win.
    if (fresh.keys.size() == view_.keys.size()) fresh.keys = view_.keys;
    view_ = std::move(fresh);
  } else {
    // The driver is idle or nothing is pending, so the driver's copy is the newest and the flag is
    // cleared.
    editsPending_ = false;
    view_ = keyboard->View();
  }
  if (view_.layout != layout_) SelectLayout(view_.layout);
  if (!view_.profileName.empty()) SetProfileNameText(QString::fromStdString(view_.profileName));
  UpdateKeyCaptions();
  // Macro names are pushed only when they change, so each refresh does not reload the panel's
  // lists.
  if (keySet_ && view_.macroNames != panelMacroNames_) {
    panelMacroNames_ = view_.macroNames;
    std::vector<QString> names;
    for (const std::string& name : panelMacroNames_) names.push_back(QString::fromStdString(name));
    keySet_->SetMacroNames(names);
  }
  ShowLightPanel(view_.effectNames, view_.effectVisible, devices::kLightSliderMax);
  const settings::KeyboardSystemRecord& system = view_.system;
  // Any nonzero flag counts as on.
  ShowWinLock(system.winFlag != 0);
  ShowWFlag(system.wFlag != 0);
  ShowKey6(system.key6Flag != 0);
  ShowRepeatRate(system.repeat);
  ShowRepeatDelay(system.repeatDelay);
  // Each refresh empties the repeat test box, so text typed under the old settings is cleared.
  ClearRepeatTest();
  ShowRepeatTestTip();
  ShowPollingRate(system.pollingRate);
}

void CKeyboardPageUI::SelectKey(int index) {
  // Any index outside the key list means no selection. For example, with 104 keys, index 104 or -1
  // both select -1.
  const bool known = index >= 0 && static_cast<size_t>(index) < view_.keys.size();
  MarkSelectedKey(known ? index : -1);
  CDevicePageUI::SelectKey(known ? index : -1);
  if (keySetPanel_) keySetPanel_->SetVisible(known);
  if (keySetHint_) keySetHint_->SetVisible(!known);
  if (keySet_ && known) {
    keySet_->LoadKeyRecord(view_.keys[static_cast<size_t>(index)]);
    // After a record loads, the panel's buttons start disabled.
    keySet_->EnableButtons(false);
  }
}

void CKeyboardPageUI::StoreKeyRecord(const settings::KeyRecord& record) {
  const int key = GetSelectedKey();
  // Without a valid selected key the record is dropped, so nothing is stored or sent.
  if (key < 0 || static_cast<size_t>(key) >= view_.keys.size()) return;
  // The caption follows at once; the driver keeps the record in its key
  // list and in the profile it holds.
  view_.keys[static_cast<size_t>(key)] = record;
  UpdateKeyCaptions();
  if (auto* keyboard = Keyboard()) {
    // Set before the request, so a refresh while the driver is still busy keeps this record and
    // does not show the driver's older one.
    editsPending_ = true;
    keyboard->RequestKeyRecord(key, record);
  }
}

void CKeyboardPageUI::OnDeviceEvent(devices::DeviceEvent event, int value) {
  CDevicePageUI::OnDeviceEvent(event, value);
  // The driver took every change asked of it: what it holds now is shown.
  if (event != devices::DeviceEvent::Idle) return;
  // RefreshPage clears editsPending_ once the driver is no longer busy, and takes the driver's
  // copy.
  if (editsPending_) RefreshPage();
  ShowLightRecord();
}

void CKeyboardPageUI::RequestLightInfo(const settings::LightInfoRecord& record, int screenWidth,
                                       int screenHeight) {
  if (auto* keyboard = Keyboard()) keyboard->RequestLightInfo(record, screenWidth, screenHeight);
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
  // False lets the caller handle every other control.
  if (control != QLatin1String("reset_repeat_btn")) return false;
  ClearRepeatTest();
  return true;
}

void CKeyboardPageUI::RequestMacroNamesReload() {
  if (auto* keyboard = Keyboard()) keyboard->RequestReloadMacroNames();
}

void CKeyboardPageUI::RequestMacroDeleted(int number) {
  if (auto* keyboard = Keyboard()) keyboard->RequestMacroDeleted(number);
}

bool CKeyboardPageUI::KeysUseMacro(int number) const {
  auto* keyboard = Keyboard();
  // Checks the driver's key list, not view_; false without a keyboard driver.
  return keyboard && settings::AnyKeyUsesMacro(keyboard->GetKeyList(), number);
}

void CKeyboardPageUI::RequestPaintKey(int key) {
  if (auto* keyboard = Keyboard()) keyboard->RequestPaintKey(key);
}

// ------------------------------------------------------------- function page

void CKeyboardPageUI::ShowPollingRate(int index) {
  ShowOneOf("polling_rate_option_", devices::kPollingRates, index);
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
  // Without the slider nothing is shown.
  if (auto* s = PageControl(repeatSlider_, QStringLiteral("repeat_rate_slider")))
    s->SetValue(value);
}

int CKeyboardPageUI::GetRepeatRate() {
  auto* s = PageControl(repeatSlider_, QStringLiteral("repeat_rate_slider"));
  // Without the slider the rate reads as 0.
  return s ? s->GetValue() : 0;
}

void CKeyboardPageUI::ShowRepeatDelay(int index) {
  // The label uses the index ShowOneOf returns: 250 ms per step from 250, so index 2 shows 750ms.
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

bool CKeyboardPageUI::OnPageSelectChanged(const QString& control, int screenWidth,
                                          int screenHeight) {
  devices::CCorvaneKeyboardDevice* keyboard = Keyboard();
  if (!keyboard) return false;
  // A reference into view_, so each edit below lands in the page's copy before it is sent.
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
    // The index is the control name's suffix. For example, "polling_rate_option_3" gives 3; a
    // non-numeric suffix leaves the change unhandled.
    const int n = control.mid(pollingPrefix.size()).toInt(&ok);
    if (!ok) return false;
    ShowPollingRate(n);
    // An index outside 0..kPollingRates-1 is stored as 0.
    system.pollingRate = static_cast<uint16_t>(n >= 0 && n < devices::kPollingRates ? n : 0);
    store(true);
    return true;
  }
  if (control.startsWith(delayPrefix)) {
    const int n = control.mid(delayPrefix.size()).toInt(&ok);
    if (!ok) return false;
    ShowRepeatDelay(n);
    // Out-of-range delay indices are stored as 0, like the polling rate above.
    system.repeatDelay = static_cast<uint16_t>(n >= 0 && n < devices::kRepeatDelays ? n : 0);
    store(false);
    return true;
  }
  if (control == QLatin1String("winlockflag_option")) {
    // Reads the option after the click has changed it, so the stored flag matches what is shown.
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

bool CKeyboardPageUI::OnPageValueChanged(const QString& control) {
  devices::CCorvaneKeyboardDevice* keyboard = Keyboard();
  if (!keyboard || control != QLatin1String("repeat_rate_slider")) return false;
  // Clamped so the slider value fits the 16-bit field. For example, 70000 is stored as 65535.
  view_.system.repeat = static_cast<uint16_t>(std::clamp(GetRepeatRate(), 0, 0xFFFF));
  editsPending_ = true;
  // Unlike the option changes, no screen size is passed: 0 by 0.
  keyboard->RequestSystemSettings(view_.system, false, 0, 0);
  return true;
}

void CKeyboardPageUI::UpdateKeyCaptions() {
  for (size_t k = 0; k < view_.keys.size(); ++k) {
    const std::optional<QString> text =
        CaptionText(devices::CaptionForAssignment(view_.keys[k].current, view_.macroNames));
    // Assignments with no caption text leave that button's caption as it was.
    if (!text) continue;
    SetKeyCaption(static_cast<int>(k), *text);
  }
  // Also refreshes the repeat delay label and the test tip, whose texts come from the language
  // table.
  ShowRepeatDelay(view_.system.repeatDelay);
  ShowRepeatTestTip();
}

void CKeyboardPageUI::SetKeyCaption(int key, const QString& caption) {
  // Keys with no button in the current layout are skipped.
  if (!KeyButton(key)) return;
  ShowKeyCaption(key, LanguageText(QString::fromStdString(devices::DefaultCaptionId(key))), caption);
}

}  // namespace orvik::ui
