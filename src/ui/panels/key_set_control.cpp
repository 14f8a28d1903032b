/*
 * Edits how one key is assigned. It moves between a settings::KeyRecord, which holds the current
 * and default assignments, and a KeyPanelState snapshot of the panel's controls. Bind looks the
 * named child controls up once and caches them, so it must run before the other methods, which all
 * check those pointers for null. ReadState builds a snapshot from the controls,
 * devices::ShowKeyAssignment and devices::BuildKeyAssignment convert between a snapshot and an
 * assignment, and WriteState writes back only the fields that changed. A user change arriving
 * through OnNotify, or a key captured by the event filter, ends in Apply. Apply rebuilds current_
 * from the controls, tidies the shown numbers, passes the record to host_ and enables the buttons.
 */
#include "ui/panels/key_set_control.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <array>

#include "devices/key_captions.h"
#include "devices/key_capture.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/framework/list.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {

namespace {

using devices::KeyFunctionCategory;
using devices::KeyPanelState;

// Fixed height for each item added to the macro combo.
constexpr int kMacroItemHeight = 30;
// X key codes are Linux input key codes plus 8.
constexpr int kXKeyCodeOffset = 8;

// Combos whose itemselect applies the assignment directly. The function combo and the run-mode
// combo are left out because OnNotify does extra work for them first.
constexpr std::array<const char*, 9> kApplyingCombos{
    "keyset_mousekey_combo", "keyset_mouseswing_combo", "keyset_mousewheel_combo",
    "keyset_mousedpi_combo", "keyset_media_combo",      "keyset_system_combo",
    "keyset_macro_combo",    "keyset_gunkey_combo",     "keyset_combokey_combo"};
// Number edits whose killfocus applies the assignment.
constexpr std::array<const char*, 9> kNumberEdits{
    "keyset_mouseswing_num_edit",     "keyset_mouseswing_delay_edit",
    "keyset_mouseswing_speed_edit",   "keyset_mousewheel_num_edit",
    "keyset_mousewheel_delay_edit",   "keyset_mousewheel_speed_edit",
    "keyset_mousefire_interval_edit", "keyset_mousefire_num_edit",
    "keyset_macro_cycle_edit"};
// Buttons Bind collects; EnableButtons and ButtonsEnabled pick them out by name.
constexpr std::array<const char*, 4> kButtons{"key_butt_keydefalut", "key_butt_keysave",
                                              "key_butt_keycancel", "key_butt_prosave"};
// Modifier options are named this prefix followed by an index from 0 to kKeyModifierOptions - 1;
// Bind builds the names and OnNotify parses the index back.
constexpr char kModifierPrefix[] = "key_ComBox_check_";

// Exact, case-sensitive match against each name in the list.
bool IsOneOf(const QString& name, const auto& names) {
  for (const char* n : names) {
    if (name == QLatin1String(n)) return true;
  }
  return false;
}

// A missing combo reads -1, the same as a combo with no selection.
int CurSel(const CComboUI* combo) {
  return combo ? combo->GetCurSel() : -1;
}

// Non-numeric text reads 0.
int Number(const CEditUI* edit) {
  // Surrounding white space is trimmed, so " 12 " reads 12.
  return edit ? edit->GetText().trimmed().toInt() : 0;
}

void Select(CComboUI* combo, int index) {
  if (!combo) return;
  // An out-of-range index clears the selection: index 5 in a combo of 3 items becomes -1. No
  // notification is raised either way.
  if (index < 0 || index >= combo->GetCount()) index = -1;
  (void)combo->SelectItem(index, false, false);
}

void ShowNumber(CEditUI* edit, int value) {
  if (edit) edit->SetText(QString::number(value));
}

QString LanguageText(const QString& id) {
  return CResourceManager::GetInstance().GetText(id);
}

}  // namespace

CKeySetControlUI::CKeySetControlUI(QWidget* parent) : CHorizontalLayoutUI(parent) {}

CKeySetControlUI::~CKeySetControlUI() = default;

QString CKeySetControlUI::GetClass() const {
  return QStringLiteral("KeySetControl");
}

void CKeySetControlUI::Bind() {
  CPaintManagerUI* pm = GetManager();
  if (!pm) return;
  // Lookups are rooted at this control, so names only need to be unique within the panel.
  auto find = [&](const char* name) {
    return pm->FindSubControlByName(this, QString::fromLatin1(name));
  };
  auto combo = [&](const char* name) { return qobject_cast<CComboUI*>(find(name)); };
  auto edit = [&](const char* name) { return qobject_cast<CEditUI*>(find(name)); };
  editor_ = find("keyset_layout");
  functionCombo_ = combo("keyset_function_combo");
  pages_ = qobject_cast<CTabLayoutUI*>(find("function_switch_tablayout"));
  mouseButton_ = combo("keyset_mousekey_combo");
  swingDirection_ = combo("keyset_mouseswing_combo");
  swingCount_ = edit("keyset_mouseswing_num_edit");
  swingDelay_ = edit("keyset_mouseswing_delay_edit");
  swingSpeed_ = edit("keyset_mouseswing_speed_edit");
  wheelDirection_ = combo("keyset_mousewheel_combo");
  wheelCount_ = edit("keyset_mousewheel_num_edit");
  wheelDelay_ = edit("keyset_mousewheel_delay_edit");
  wheelSpeed_ = edit("keyset_mousewheel_speed_edit");
  sensitivity_ = combo("keyset_mousedpi_combo");
  fireInterval_ = edit("keyset_mousefire_interval_edit");
  fireCount_ = edit("keyset_mousefire_num_edit");
  keyText_ = edit("keyset_keyboard_text_edit");
  modifiers_.clear();
  // One entry per modifier index, nulls included, so modifiers_[i] always matches option i.
  for (int i = 0; i < devices::kKeyModifierOptions; ++i) {
    modifiers_.push_back(qobject_cast<COptionUI*>(
        pm->FindSubControlByName(this, QString::fromLatin1(kModifierPrefix) + QString::number(i))));
  }
  media_ = combo("keyset_media_combo");
  system_ = combo("keyset_system_combo");
  macro_ = combo("keyset_macro_combo");
  macroRunMode_ = combo("keyset_macro_over_combo");
  macroCycle_ = find("keyset_macro_cycle_layout");
  macroRepeat_ = edit("keyset_macro_cycle_edit");
  gunKey_ = combo("keyset_gunkey_combo");
  shortcut_ = combo("keyset_combokey_combo");
  captureState_ = find("keyset_capture_state");
  buttons_.clear();
  for (const char* name : kButtons) {
    // Missing buttons are skipped, so buttons_ holds no nulls; EnableButtons and ButtonsEnabled
    // rely on that and dereference without checking.
    if (CControlUI* button = find(name)) buttons_.push_back(button);
  }
  // Keys typed into the capture edit never become its text.
  if (keyText_ && keyText_->GetLineEdit()) keyText_->GetLineEdit()->installEventFilter(this);
  // Starts with the editor hidden, the capture tip shown and every button except the default one
  // disabled.
  if (editor_) editor_->SetVisible(false);
  SetCaptureState(QString());
  EnableButtons(false);
}

void CKeySetControlUI::SetDeviceKind(kinds::DeviceKind kind) {
  kind_ = kind;
  if (!functionCombo_) return;
  for (int i = 0; i < functionCombo_->GetCount(); ++i) {
    CControlUI* item = functionCombo_->GetItemAt(i);
    if (!item) continue;
    // Each function item carries its category number as user data.
    const int category = item->GetUserData().toInt();
    const bool mouseOnly = category == static_cast<int>(KeyFunctionCategory::Sensitivity) ||
                           category == static_cast<int>(KeyFunctionCategory::GunKey);
    // Sensitivity and GunKey items stay visible only for kinds with kRecoil. SelectCategory
    // matches visible items only, so hiding them also keeps those pages from being shown.
    item->SetVisible(!mouseOnly || kinds::HasCapability(kind, kinds::kRecoil));
  }
}

// ------------------------------------------------------------------ macros

void CKeySetControlUI::SetMacroNames(const std::vector<QString>& names) {
  if (!macro_) return;
  macro_->RemoveAll();
  for (const QString& name : names) AddMacroName(name);
  // The rebuilt macro list starts with nothing selected.
  Select(macro_, -1);
}

void CKeySetControlUI::AddMacroName(const QString& name) {
  if (!macro_) return;
  auto* item = new CListLabelElementUI();
  item->SetFixedHeight(kMacroItemHeight);
  item->SetText(name);
  // Freed here because the combo refused the item and did not take it.
  if (!macro_->Add(item)) delete item;
}

void CKeySetControlUI::RemoveMacroAt(int index) {
  // An index outside the list is ignored.
  if (macro_ && index >= 0 && index < macro_->GetCount()) (void)macro_->RemoveAt(index);
}

void CKeySetControlUI::RenameMacroAt(int index, const QString& name) {
  // An empty name or an out-of-range index leaves the item as it is.
  if (!macro_ || index < 0 || name.isEmpty() || index >= macro_->GetCount()) return;
  if (CControlUI* item = macro_->GetItemAt(index)) item->SetText(name);
}

int CKeySetControlUI::MacroCount() const {
  return macro_ ? macro_->GetCount() : 0;
}

// ----------------------------------------------------------------- showing

void CKeySetControlUI::LoadKeyRecord(const settings::KeyRecord& record) {
  // Both assignments are kept: default_ is used by ShowDefault and by BuildAssignment.
  current_ = record.current;
  default_ = record.defaults;
  ShowAssignment(current_);
}

void CKeySetControlUI::ShowCurrent() {
  ShowAssignment(current_);
}

void CKeySetControlUI::ShowDefault() {
  ShowAssignment(default_);
}

void CKeySetControlUI::ShowAssignment(const settings::KeyAssignmentEntry& entry) {
  // The snapshot taken before conversion lets WriteState touch only the controls this assignment
  // changes; the returned category then chooses the page.
  const KeyPanelState before = ReadState();
  KeyPanelState state = before;
  state.category = devices::ShowKeyAssignment(entry, state, &current_, MacroCount());
  WriteState(state, before);
  SelectCategory(state.category);
}

void CKeySetControlUI::SelectCategory(int category) {
  // A category this device's function list does not offer hides the editor
  // rather than showing a page that does not belong to it.
  int item = -1;
  if (functionCombo_) {
    for (int i = 0; i < functionCombo_->GetCount(); ++i) {
      CControlUI* c = functionCombo_->GetItemAt(i);
      // An item with no user data reads 0 from toInt. The emptiness check stops such an item from
      // matching category 0.
      if (c && c->IsVisible() && c->GetUserData().toInt() == category &&
          !c->GetUserData().isEmpty()) {
        item = i;
        break;
      }
    }
  }
  if (item < 0) {
    if (editor_) editor_->SetVisible(false);
    return;
  }
  if (editor_) editor_->SetVisible(true);
  // The combo is moved without a notification, so showing an assignment never triggers Apply.
  Select(functionCombo_, item);
  // Pages of the tab layout are indexed by category number.
  if (pages_) (void)pages_->SelectItem(category);
}

int CKeySetControlUI::SelectedCategory() const {
  if (!functionCombo_) return 0;
  const int sel = functionCombo_->GetCurSel();
  const CControlUI* item = sel >= 0 ? functionCombo_->GetItemAt(sel) : nullptr;
  // No selection gives 0, the same value as category 0.
  return item ? item->GetUserData().toInt() : 0;
}

KeyPanelState CKeySetControlUI::ReadState() const {
  KeyPanelState s;
  s.category = SelectedCategory();
  s.mouseButton = CurSel(mouseButton_);
  s.swingDirection = CurSel(swingDirection_);
  s.swingCount = Number(swingCount_);
  s.swingDelay = Number(swingDelay_);
  s.swingSpeed = Number(swingSpeed_);
  s.wheelDirection = CurSel(wheelDirection_);
  s.wheelCount = Number(wheelCount_);
  s.wheelDelay = Number(wheelDelay_);
  s.wheelSpeed = Number(wheelSpeed_);
  s.sensitivity = CurSel(sensitivity_);
  s.fireInterval = Number(fireInterval_);
  s.fireCount = Number(fireCount_);
  s.modifier = GetModifier();
  s.keyRow = keyRow_;
  s.media = CurSel(media_);
  s.system = CurSel(system_);
  s.macro = CurSel(macro_);
  s.macroRunMode = CurSel(macroRunMode_);
  s.macroRepeat = Number(macroRepeat_);
  // Whether a repeat count applies is read from the repeat layout's visibility.
  s.macroRepeatShown = macroCycle_ && macroCycle_->IsVisible();
  s.gunKey = CurSel(gunKey_);
  s.shortcut = CurSel(shortcut_);
  return s;
}

void CKeySetControlUI::WriteState(const KeyPanelState& s, const KeyPanelState& before) {
  // Only what changed: an edit the user left empty stays empty.
  auto combo = [](CComboUI* c, int now, int was) {
    if (now != was) Select(c, now);
  };
  auto number = [](CEditUI* e, int now, int was) {
    // An empty edit is also filled. An empty swing count reads 0 and stays 0, yet "0" is written
    // into it.
    if (now != was || (e && e->GetText().isEmpty())) ShowNumber(e, now);
  };
  combo(mouseButton_, s.mouseButton, before.mouseButton);
  // Numbers for Swing, Wheel, Fire and Macro are written only when that is the category being
  // shown, so the edits on other pages keep their text.
  if (s.category == static_cast<int>(KeyFunctionCategory::Swing)) {
    combo(swingDirection_, s.swingDirection, before.swingDirection);
    number(swingCount_, s.swingCount, before.swingCount);
    number(swingDelay_, s.swingDelay, before.swingDelay);
    number(swingSpeed_, s.swingSpeed, before.swingSpeed);
  }
  if (s.category == static_cast<int>(KeyFunctionCategory::Wheel)) {
    combo(wheelDirection_, s.wheelDirection, before.wheelDirection);
    number(wheelCount_, s.wheelCount, before.wheelCount);
    number(wheelDelay_, s.wheelDelay, before.wheelDelay);
    number(wheelSpeed_, s.wheelSpeed, before.wheelSpeed);
  }
  combo(sensitivity_, s.sensitivity, before.sensitivity);
  if (s.category == static_cast<int>(KeyFunctionCategory::Fire)) {
    number(fireInterval_, s.fireInterval, before.fireInterval);
    number(fireCount_, s.fireCount, before.fireCount);
  }
  // Modifier and key row are not combos, so they are compared and written separately.
  if (s.modifier != before.modifier) SetModifier(s.modifier);
  if (s.keyRow != before.keyRow) SetKeyRow(s.keyRow);
  combo(media_, s.media, before.media);
  combo(system_, s.system, before.system);
  combo(macro_, s.macro, before.macro);
  combo(macroRunMode_, s.macroRunMode, before.macroRunMode);
  if (s.category == static_cast<int>(KeyFunctionCategory::Macro)) {
    number(macroRepeat_, s.macroRepeat, before.macroRepeat);
    // The repeat layout's visibility is set only when the macro page is shown.
    if (macroCycle_) macroCycle_->SetVisible(s.macroRepeatShown);
  }
  combo(gunKey_, s.gunKey, before.gunKey);
  combo(shortcut_, s.shortcut, before.shortcut);
}

void CKeySetControlUI::SetModifier(int index) {
  for (int i = 0; i < static_cast<int>(modifiers_.size()); ++i) {
    // Any index outside the options, such as -1, leaves every option deselected.
    if (modifiers_[static_cast<size_t>(i)])
      modifiers_[static_cast<size_t>(i)]->Selected(i == index);
  }
}

int CKeySetControlUI::GetModifier() const {
  for (int i = 0; i < static_cast<int>(modifiers_.size()); ++i) {
    const COptionUI* option = modifiers_[static_cast<size_t>(i)];
    // The lowest selected index wins; -1 when none is selected.
    if (option && option->IsSelected()) return i;
  }
  return -1;
}

void CKeySetControlUI::SetKeyRow(int row) {
  const auto& keys = devices::KeyboardKeyTable();
  // An out-of-range row is stored as -1 and clears the key text.
  keyRow_ = row >= 0 && static_cast<size_t>(row) < keys.size() ? row : -1;
  if (!keyText_) return;
  keyText_->SetText(
      keyRow_ < 0 ? QString()
                  : LanguageText(QString::fromLatin1(keys[static_cast<size_t>(keyRow_)].textId)));
}

void CKeySetControlUI::EnableButtons(bool enabled) {
  // The default button stays usable: it only shows the factory assignment.
  for (CControlUI* button : buttons_) {
    if (button->GetName() != QLatin1String("key_butt_keydefalut")) button->SetEnabled(enabled);
  }
}

bool CKeySetControlUI::ButtonsEnabled() const {
  for (const CControlUI* button : buttons_) {
    // The save button's state stands for the whole group; false when there is no save button.
    if (button->GetName() == QLatin1String("key_butt_keysave")) return button->IsEnabled();
  }
  return false;
}

void CKeySetControlUI::SetCaptureState(const QString& textId) {
  if (!captureState_) return;
  // An empty id shows the capture tip instead of a state text.
  captureState_->SetText(textId.isEmpty() ? LanguageText(QStringLiteral("keyset_capture_tip"))
                                          : LanguageText(textId));
}

bool CKeySetControlUI::IsEditorShown() const {
  return editor_ && editor_->IsVisible();
}

// ---------------------------------------------------------------- building

settings::KeyRecord CKeySetControlUI::BuildAssignment() {
  // Rebuilt from the controls with the previous current_ and the defaults also passed in; the
  // returned record keeps default_ as it was.
  current_ = devices::BuildKeyAssignment(ReadState(), current_, default_, MacroCount());
  return {current_, default_};
}

void CKeySetControlUI::Apply() {
  const settings::KeyRecord record = BuildAssignment();
  // Runs after the build, so the edits show the numbers as they were stored.
  ShowStoredNumbers();
  // Without a host the assignment is only kept in current_; the buttons are enabled regardless.
  if (host_) host_->StoreKeyRecord(record);
  EnableButtons(true);
}

void CKeySetControlUI::ShowStoredNumbers() {
  const KeyPanelState shown = ReadState();
  KeyPanelState stored = shown;
  const int category = devices::ShowKeyAssignment(current_, stored, nullptr, MacroCount());
  // The numbers are corrected only while the stored assignment's category is the one on screen.
  if (category != shown.category) return;
  struct NumberEdit {
    CEditUI* edit;
    // Pointer to the KeyPanelState field that this edit shows.
    int KeyPanelState::*value;
    KeyFunctionCategory category;
  };
  const NumberEdit edits[] = {
      {swingCount_, &KeyPanelState::swingCount, KeyFunctionCategory::Swing},
      {swingDelay_, &KeyPanelState::swingDelay, KeyFunctionCategory::Swing},
      {swingSpeed_, &KeyPanelState::swingSpeed, KeyFunctionCategory::Swing},
      {wheelCount_, &KeyPanelState::wheelCount, KeyFunctionCategory::Wheel},
      {wheelDelay_, &KeyPanelState::wheelDelay, KeyFunctionCategory::Wheel},
      {wheelSpeed_, &KeyPanelState::wheelSpeed, KeyFunctionCategory::Wheel},
      {fireInterval_, &KeyPanelState::fireInterval, KeyFunctionCategory::Fire},
      {fireCount_, &KeyPanelState::fireCount, KeyFunctionCategory::Fire},
      {macroRepeat_, &KeyPanelState::macroRepeat, KeyFunctionCategory::Macro},
  };
  for (const NumberEdit& e : edits) {
    if (e.edit == nullptr || static_cast<int>(e.category) != category) continue;
    // The macro's repeat count belongs to a repeating macro only.
    if (e.value == &KeyPanelState::macroRepeat && !stored.macroRepeatShown) continue;
    const QString text = QString::number(stored.*e.value);
    // Text is set only when it differs, so unchanged edits are left alone.
    if (e.edit->GetText() != text) e.edit->SetText(text);
  }
}

// ----------------------------------------------------------------- capture

bool CKeySetControlUI::CaptureScanKey(uint8_t scan, bool extended) {
  // The scan key is mapped to a key-table row; CaptureRow decides what to do with that row.
  return CaptureRow(devices::FindCapturedKeyRow(devices::ScanKey{scan, extended}));
}

bool CKeySetControlUI::CaptureRow(int row) {
  KeyPanelState before = ReadState();
  KeyPanelState state = before;
  const auto captured = devices::CaptureKey(row, state);
  // No capture for this row: nothing is changed and the caller gets false.
  if (!captured) return false;
  // A held key repeats its press: the same capture again changes nothing.
  if (state == before && *captured == current_) return true;
  // Controls are updated first, then the captured key is recorded, and Apply then builds and
  // stores from the updated panel.
  WriteState(state, before);
  SetCapturedKey(*captured);
  Apply();
  return true;
}

bool CKeySetControlUI::eventFilter(QObject* watched, QEvent* event) {
  // Only events on the capture edit's line edit are handled; everything else passes through.
  if (!keyText_ || watched != keyText_->GetLineEdit()) return false;
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
      event->type() != QEvent::ShortcutOverride) {
    return false;
  }
  // Where the desktop's keyboard is not taken, the key pressed in the edit
  // is the key captured; either way it is never typed into the edit.
  auto* key = static_cast<QKeyEvent*>(event);
  // Only first presses are captured, and only in in-window capture mode. Auto-repeats and releases
  // are swallowed without being captured.
  if (event->type() == QEvent::KeyPress && inWindowCapture_ && !key->isAutoRepeat()) {
    // A native scan code of 38 becomes Linux key 30.
    const int linuxKey = static_cast<int>(key->nativeScanCode()) - kXKeyCodeOffset;
    if (const auto scan = devices::ScanKeyOfLinuxKey(linuxKey)) {
      (void)CaptureScanKey(scan->scan, scan->extended);
    }
  }
  // Accepting the event and returning true consumes presses, releases and ShortcutOverride.
  // Accepting ShortcutOverride also stops window shortcuts from taking the key.
  event->accept();
  return true;
}

// ----------------------------------------------------------- notifications

bool CKeySetControlUI::OnNotify(TNotifyUI& msg) {
  if (!msg.pSender) return false;
  const QString name = msg.pSender->GetName();
  const QString& type = msg.sType;
  if (type == QLatin1String("itemselect")) {
    if (name == QLatin1String("keyset_function_combo")) {
      // Switching to the keyboard-key category clears the previous key row and modifier before
      // applying.
      const int category = SelectedCategory();
      if (pages_) (void)pages_->SelectItem(category);
      if (category == static_cast<int>(KeyFunctionCategory::KeyboardKey)) {
        SetKeyRow(-1);
        SetModifier(-1);
      }
      Apply();
      return true;
    }
    if (name == QLatin1String("keyset_macro_over_combo")) {
      if (macroCycle_) {
        // The repeat layout is shown only for the repeat run mode.
        macroCycle_->SetVisible(CurSel(macroRunMode_) == devices::kMacroRunModeRepeat);
      }
      Apply();
      return true;
    }
    if (IsOneOf(name, kApplyingCombos)) {
      Apply();
      return true;
    }
    return false;
  }
  // Number edits are applied when they lose focus, not on every keystroke.
  if (type == QLatin1String("killfocus") && IsOneOf(name, kNumberEdits)) {
    Apply();
    return true;
  }
  if (type == QLatin1String("selectchanged") && name.startsWith(QLatin1String(kModifierPrefix))) {
    auto* option = qobject_cast<COptionUI*>(msg.pSender);
    // The deselect half of a modifier change is handled but ignored; only the newly selected
    // option applies.
    if (option && !option->IsSelected()) return true;
    bool ok = false;
    // sizeof counts the terminating null, hence the -1: "key_ComBox_check_3" leaves "3".
    const int index = name.mid(static_cast<int>(sizeof(kModifierPrefix)) - 1).toInt(&ok);
    // A name with no valid index is reported as not handled.
    if (!ok || index < 0 || index >= devices::kKeyModifierOptions) return false;
    SetModifier(index);
    Apply();
    return true;
  }
  if (type != QLatin1String("click")) return false;
  // Save applies the panel as it stands.
  if (name == QLatin1String("key_butt_keysave")) {
    Apply();
  } else if (name == QLatin1String("key_butt_keydefalut")) {
    // Default only shows the factory assignment. Nothing is stored until Save or another change
    // applies it.
    ShowDefault();
    EnableButtons(true);
  } else if (name == QLatin1String("key_butt_keycancel")) {
    // Cancel shows the stored assignment again and disables the buttons.
    ShowCurrent();
    EnableButtons(false);
  } else if (name == QLatin1String("key_butt_prosave")) {
    // The profile-save button asks the host to send the keys to the device.
    if (host_) host_->SaveKeysToDevice();
    EnableButtons(false);
  } else {
    return false;
  }
  return true;
}

}  // namespace orvik::ui
