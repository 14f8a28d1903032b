#include "ui/panels/macro_control.h"

#include <algorithm>
#include <utility>

#include "devices/key_captions.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/list.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {

namespace {

using settings::MacroEvent;
using Code = settings::MacroOutcome::Code;
namespace kind = settings::macro_event;

constexpr int kRowHeight = 30;
constexpr char kRowName[] = "macro_action";
constexpr char kDelayEdit[] = "macro_delay";

// The controls that take no mouse input while recording, and those
// disabled meanwhile.
constexpr const char* kLockedLists[] = {"macro_name_tab", "macro_action_list"};
constexpr const char* kLockedGroups[] = {"macro_tab_macroaction_edit", "macro_tab_macrodelay_edit"};
// The controls a selected macro needs (recording among them).
constexpr const char* kMacroControls[] = {"macro_action_layout", "mouse_move_layout", "macro_btn_export",
                                          "macro_btn_name_sub",  "macro_btn_name_edit", "macro_btn_starredio"};

QString Text(const char* id) {
  return CResourceManager::GetInstance().GetText(QString::fromLatin1(id));
}

// The language text id that names an event; empty for kinds without one.
const char* EventTextId(const MacroEvent& event) {
  switch (event.type) {
    case kind::kKey:
    case kind::kModifier:
      for (const devices::KeyboardKeyRow& row : devices::KeyboardKeyTable()) {
        const bool match = event.type == kind::kKey ? row.p2 == event.button && row.p1 == 0
                                                    : row.p1 == event.button && row.p2 == 0;
        if (match && (row.type == 0x20 || row.type == 0x00)) return row.textId;
      }
      return "";
    case kind::kMouseButton:
      for (int e = 0; e < 10; e += 2) {
        if (devices::MouseEntryAt(e).button == event.button) return devices::MouseEntryAt(e).textId;
      }
      return "";
    case kind::kMoveX:
      return devices::MouseEntryAt(event.down ? 10 : 11).textId;
    case kind::kMoveY:
      return devices::MouseEntryAt(event.down ? 12 : 13).textId;
    default:
      return "";
  }
}

// Mouse entries of the menu's insert commands: press, release, both.
struct MenuInsert {
  const char* prefix;
  int entry;  // the press; the release is the next entry
};
constexpr MenuInsert kMenuInserts[] = {
    {"left", 0}, {"right", 2}, {"middle", 4}, {"forward", 6}, {"back", 8},
};

// The pointer-move buttons, their distance edit and mouse entry.
struct MoveButton {
  const char* button;
  const char* edit;
  int entry;
};
constexpr MoveButton kMoveButtons[] = {
    {"macro_inset_moveleftkey_btn", "mouse_x_left_edit", 10},
    {"macro_inset_moverightkey_btn", "mouse_x_right_edit", 11},
    {"macro_inset_moveupkey_btn", "mouse_y_up_edit", 12},
    {"macro_inset_movedownkey_btn", "mouse_y_down_edit", 13},
};

}  // namespace

CMacroControlUI::CMacroControlUI(QWidget* parent) : CHorizontalLayoutUI(parent) {}

CMacroControlUI::~CMacroControlUI() = default;

QString CMacroControlUI::GetClass() const {
  return QStringLiteral("MacroControl");
}

CControlUI* CMacroControlUI::Find(const char* name) const {
  CPaintManagerUI* pm = GetManager();
  return pm ? pm->FindSubControlByName(const_cast<CMacroControlUI*>(this), QString::fromLatin1(name))
            : nullptr;
}

CListUI* CMacroControlUI::Macros() const {
  return qobject_cast<CListUI*>(Find("macro_name_list"));
}

CListUI* CMacroControlUI::Rows() const {
  return qobject_cast<CListUI*>(Find("macro_action_list"));
}

int CMacroControlUI::ReadEdit(const char* name, int fallback) const {
  const auto* edit = qobject_cast<CEditUI*>(Find(name));
  if (!edit) return fallback;
  bool ok = false;
  const qlonglong value = edit->GetText().trimmed().toLongLong(&ok);
  if (!ok) return edit->GetText().trimmed().isEmpty() ? 0 : fallback;
  return static_cast<int>(std::clamp<qlonglong>(value, 0, settings::kMaxMacroDelay));
}

// ------------------------------------------------------------------ macros

void CMacroControlUI::SetMacroFolder(const std::filesystem::path& folder) {
  store_ = std::make_unique<settings::MacroStore>(folder);
}

settings::MacroOutcome CMacroControlUI::LoadMacroList() {
  if (!store_) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Load();
  selectedMacro_ = -1;
  FillMacroList();
  recorder_.SetEvents({});
  SyncRows();
  ShowMacroControls(false);
  return outcome;
}

void CMacroControlUI::FillMacroList() {
  CListUI* list = Macros();
  if (!list || !store_) return;
  list->RemoveAll();
  for (const settings::MacroEntry& entry : store_->Entries()) {
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kRowHeight);
    item->SetText(QString::fromStdString(entry.name));
    item->SetUserData(QString::fromStdString(entry.id));
    if (!list->Add(item)) delete item;
  }
  if (selectedMacro_ >= list->GetCount()) selectedMacro_ = -1;
  (void)list->SelectItem(selectedMacro_, false, false);
}

std::vector<std::string> CMacroControlUI::GetMacroNames() const {
  return store_ ? store_->Names() : std::vector<std::string>{};
}

int CMacroControlUI::GetSelectedMacro() const {
  return store_ && selectedMacro_ >= 0 && static_cast<size_t>(selectedMacro_) < store_->Entries().size()
             ? selectedMacro_
             : -1;
}

int CMacroControlUI::GetSelectedMacroNumber() const {
  const int index = GetSelectedMacro();
  return index < 0 ? -1 : store_->Entries()[static_cast<size_t>(index)].number;
}

void CMacroControlUI::SelectMacro(int index) {
  selectedMacro_ = index;
  if (CListUI* list = Macros()) (void)list->SelectItem(GetSelectedMacro(), false, false);
  (void)LoadSelectedMacro();
}

void CMacroControlUI::ShowMacroControls(bool hasMacro) {
  for (const char* name : kMacroControls) {
    if (CControlUI* c = Find(name)) c->SetEnabled(hasMacro);
  }
}

settings::MacroOutcome CMacroControlUI::LoadSelectedMacro() {
  const int index = GetSelectedMacro();
  std::vector<MacroEvent> events;
  settings::MacroOutcome outcome{Code::Nothing, {}, -1};
  if (index >= 0) outcome = store_->ReadEvents(index, events);
  recorder_.SetEvents(std::move(events));
  SyncRows();
  ShowMacroControls(index >= 0);
  return outcome;
}

settings::MacroOutcome CMacroControlUI::AddMacro() {
  if (!store_) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Add();
  if (outcome.ok()) selectedMacro_ = static_cast<int>(store_->Entries().size()) - 1;
  FillMacroList();
  if (outcome.ok()) (void)LoadSelectedMacro();
  return outcome;
}

settings::MacroOutcome CMacroControlUI::DeleteMacro() {
  const int index = GetSelectedMacro();
  if (index < 0) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Delete(index);
  if (outcome.code == Code::Done) selectedMacro_ = store_->Entries().empty() ? -1 : 0;
  FillMacroList();
  (void)LoadSelectedMacro();
  return outcome;
}

settings::MacroOutcome CMacroControlUI::RenameMacro() {
  auto* edit = qobject_cast<CEditUI*>(Find("macro_edit_macroname"));
  return RenameMacro(edit ? edit->GetText() : QString());
}

settings::MacroOutcome CMacroControlUI::RenameMacro(const QString& name) {
  const int index = GetSelectedMacro();
  if (index < 0) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Rename(index, name.toStdString());
  if (outcome.ok()) {
    if (auto* edit = qobject_cast<CEditUI*>(Find("macro_edit_macroname"))) edit->SetText(QString());
  }
  FillMacroList();
  return outcome;
}

settings::MacroOutcome CMacroControlUI::SaveMacro() {
  const int index = GetSelectedMacro();
  if (index < 0) return {Code::Nothing, {}, -1};
  lastSave_ = store_->SaveEvents(index, recorder_.Events());
  return lastSave_;
}

settings::MacroOutcome CMacroControlUI::TakeSaveOutcome() {
  return std::exchange(lastSave_, settings::MacroOutcome{Code::Nothing, {}, -1});
}

settings::MacroOutcome CMacroControlUI::ExportMacro(const std::filesystem::path& file) const {
  const int index = GetSelectedMacro();
  if (index < 0) return {Code::Nothing, {}, -1};
  return store_->Export(index, file);
}

settings::MacroOutcome CMacroControlUI::ImportMacro(const std::filesystem::path& file) {
  if (!store_ || file.empty()) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Import(file);
  if (outcome.ok()) selectedMacro_ = static_cast<int>(store_->Entries().size()) - 1;
  FillMacroList();
  if (outcome.ok()) (void)LoadSelectedMacro();
  return outcome;
}

// -------------------------------------------------------------------- rows

int CMacroControlUI::RowCount() const {
  const CListUI* rows = Rows();
  return rows ? rows->GetCount() : 0;
}

QString CMacroControlUI::RowText(int row, int column) const {
  const CListUI* rows = Rows();
  const auto* r = rows ? qobject_cast<CContainerUI*>(rows->GetItemAt(row)) : nullptr;
  const CControlUI* cell = r ? r->GetItemAt(column) : nullptr;
  return cell ? cell->GetText() : QString();
}

void CMacroControlUI::FillRow(CControlUI* row, const MacroEvent& event) const {
  auto* r = qobject_cast<CContainerUI*>(row);
  if (!r || r->GetCount() < 3) return;
  const bool move = event.type == kind::kMoveX || event.type == kind::kMoveY;
  const QString name = Text(EventTextId(event));
  const QString action = move ? QString::number(event.button)
                              : Text(event.down ? "macro_action_down" : "macro_action_up");
  const QString delay = QString::number(event.delay);
  if (r->GetItemAt(0)->GetText() != name) r->GetItemAt(0)->SetText(name);
  if (r->GetItemAt(1)->GetText() != action) r->GetItemAt(1)->SetText(action);
  // A delay being typed is left alone; it reaches the event when its edit
  // loses the focus.
  CControlUI* edit = r->GetItemAt(2);
  if (edit->GetText() != delay && !edit->hasFocus()) edit->SetText(delay);
}

void CMacroControlUI::SyncRows() {
  CListUI* rows = Rows();
  if (!rows) return;
  const std::vector<MacroEvent>& events = recorder_.Events();
  while (rows->GetCount() > static_cast<int>(events.size())) (void)rows->RemoveAt(rows->GetCount() - 1);
  for (size_t i = 0; i < events.size(); ++i) {
    if (static_cast<int>(i) >= rows->GetCount()) {
      auto* row = new CListContainerElementUI();
      row->SetName(QString::fromLatin1(kRowName));
      row->SetFixedHeight(kRowHeight);
      row->SetAttribute(QStringLiteral("childpadding"), QStringLiteral("4"));
      auto* name = new CLabelUI();
      name->SetAttribute(QStringLiteral("font"), QStringLiteral("3"));
      name->SetAttribute(QStringLiteral("textcolor"), QStringLiteral("#FFD8DBE3"));
      name->SetAttribute(QStringLiteral("textpadding"), QStringLiteral("8,0,4,0"));
      auto* action = new CLabelUI();
      action->SetFixedWidth(90);
      action->SetAttribute(QStringLiteral("font"), QStringLiteral("3"));
      action->SetAttribute(QStringLiteral("textcolor"), QStringLiteral("#FF8D93A5"));
      auto* delay = new CEditUI();
      delay->SetName(QString::fromLatin1(kDelayEdit));
      delay->SetFixedWidth(90);
      delay->SetFixedHeight(25);
      delay->SetAttribute(QStringLiteral("padding"), QStringLiteral("0,2,6,0"));
      delay->SetAttribute(QStringLiteral("font"), QStringLiteral("3"));
      delay->SetAttribute(QStringLiteral("textcolor"), QStringLiteral("#FFD8DBE3"));
      delay->SetAttribute(QStringLiteral("bkcolor"), QStringLiteral("#FF444444"));
      delay->SetAttribute(QStringLiteral("numberonly"), QStringLiteral("true"));
      delay->SetAttribute(QStringLiteral("maxchar"), QStringLiteral("6"));
      delay->SetAttribute(QStringLiteral("minvalue"), QStringLiteral("0"));
      delay->SetAttribute(QStringLiteral("maxvalue"), QStringLiteral("65535"));
      delay->SetAttribute(QStringLiteral("textpadding"), QStringLiteral("6,0,6,0"));
      if (!row->Add(name) || !row->Add(action) || !row->Add(delay) || !rows->Add(row)) {
        delete row;
        return;
      }
    }
    FillRow(rows->GetItemAt(static_cast<int>(i)), events[i]);
  }
  (void)rows->SelectItem(recorder_.Selected(), false, false);
  if (recorder_.Selected() >= 0) rows->EnsureVisible(recorder_.Selected());
}

// -------------------------------------------------------------- recording

devices::RecordTiming CMacroControlUI::ChosenTiming() const {
  const auto* constant = qobject_cast<COptionUI*>(Find("macro_check_time"));
  return constant && constant->IsSelected() ? devices::RecordTiming::Constant
                                            : devices::RecordTiming::Recorded;
}

void CMacroControlUI::EnableEditing(bool on) {
  for (const char* name : kLockedLists) {
    if (CControlUI* c = Find(name)) c->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
  }
  for (const char* name : kLockedGroups) {
    if (CControlUI* c = Find(name)) c->SetEnabled(on);
  }
  if (CControlUI* start = Find("macro_btn_starredio")) start->SetVisible(on);
  if (CControlUI* stop = Find("macro_btn_stopredio")) stop->SetVisible(!on);
}

void CMacroControlUI::StartRecording(int mode, devices::RecordTiming timing, uint32_t nowMs) {
  uint32_t constant = recorder_.ConstantDelay();
  if (timing == devices::RecordTiming::Constant) {
    constant = static_cast<uint32_t>(ReadEdit("macro_fixed_time_edit", static_cast<int>(constant)));
    // The box shows the delay in use (a value above the most is cut to it).
    if (auto* edit = qobject_cast<CEditUI*>(Find("macro_fixed_time_edit"))) {
      if (edit->GetText() != QString::number(constant)) edit->SetText(QString::number(constant));
    }
  }
  recorder_.Start(mode, timing, constant, nowMs);
  EnableEditing(false);
}

settings::MacroOutcome CMacroControlUI::StopRecording() {
  recorder_.Stop();
  EnableEditing(true);
  return SaveMacro();
}

void CMacroControlUI::ShowRecordState(const QString& textId) {
  CControlUI* state = Find("macro_record_state");
  if (!state) return;
  if (!textId.isEmpty()) state->SetText(CResourceManager::GetInstance().GetText(textId));
  state->SetVisible(!textId.isEmpty());
}

bool CMacroControlUI::OnKeyHook(const devices::ScanKey& key, bool down, uint32_t nowMs) {
  if (!recorder_.OnKey(key, down, nowMs)) return false;
  SyncRows();
  return true;
}

bool CMacroControlUI::OnMouseHook(uint32_t message, uint32_t extraButton, QPoint pointer, uint32_t nowMs) {
  const CControlUI* stop = Find("macro_btn_stopredio");
  const bool onStop = stop && stop->isVisible() && stop->rect().contains(stop->mapFromGlobal(pointer));
  if (!recorder_.OnMouse(message, extraButton, onStop, nowMs)) return false;
  SyncRows();
  return true;
}

// ---------------------------------------------------------------- commands

bool CMacroControlUI::OnRowCommand(const QString& name) {
  using Button = bool (devices::MacroRecorder::*)();
  static const std::pair<const char*, Button> kButtons[] = {
      {"macro_btn_up", &devices::MacroRecorder::MoveUp},
      {"macro_btn_down", &devices::MacroRecorder::MoveDown},
      {"macro_btn_uptop", &devices::MacroRecorder::MoveTop},
      {"macro_btn_downbottom", &devices::MacroRecorder::MoveBottom},
      {"macro_btn_delete", &devices::MacroRecorder::DeleteSelected},
      {"macro_btn_deleteall", &devices::MacroRecorder::DeleteAll},
  };
  bool taken = false;
  for (const auto& [button, operation] : kButtons) {
    if (name != QLatin1String(button)) continue;
    taken = true;
    (void)(recorder_.*operation)();
  }
  for (const MoveButton& move : kMoveButtons) {
    if (name != QLatin1String(move.button)) continue;
    taken = true;
    (void)recorder_.Insert(move.entry, ReadEdit(move.edit, 0));
  }
  if (!taken || GetSelectedMacro() < 0) return taken;
  SyncRows();
  (void)SaveMacro();
  return true;
}

bool CMacroControlUI::OnMenuInsert(const QString& name) {
  for (const MenuInsert& m : kMenuInserts) {
    const QString prefix = QString::fromLatin1(m.prefix);
    bool changed = false;
    if (name == prefix + QLatin1String("_down")) {
      changed = recorder_.Insert(m.entry);
    } else if (name == prefix + QLatin1String("_up")) {
      changed = recorder_.Insert(m.entry + 1);
    } else if (name == prefix + QLatin1String("_click")) {
      changed = recorder_.Insert(m.entry) && recorder_.Insert(m.entry + 1);
    } else {
      continue;
    }
    if (changed) {
      SyncRows();
      (void)SaveMacro();
    }
    return true;
  }
  return false;
}

bool CMacroControlUI::OnNotify(TNotifyUI& msg) {
  if (!msg.pSender) return false;
  const QString sender = msg.pSender->GetName();
  if (msg.sType == QLatin1String("itemselect") && sender == QLatin1String("macro_name_list")) {
    SelectMacro(static_cast<int>(msg.wParam));
    return true;
  }
  if (msg.sType == QLatin1String("itemselect") && sender == QLatin1String("macro_action_list")) {
    recorder_.Select(static_cast<int>(msg.wParam));
    return true;
  }
  if (msg.sType == QLatin1String("killfocus") && sender == QLatin1String(kDelayEdit)) {
    CListUI* rows = Rows();
    const auto* holder = qobject_cast<const CControlUI*>(msg.pSender->parentWidget());
    const int row = rows && holder ? rows->IndexOfItem(holder) : -1;
    if (row < 0) return true;
    bool ok = false;
    const qlonglong typed = msg.pSender->GetText().trimmed().toLongLong(&ok);
    (void)recorder_.SetDelay(row, static_cast<uint32_t>(ok ? std::clamp<qlonglong>(typed, 0, 65535) : 0));
    SyncRows();
    (void)SaveMacro();
    return true;
  }
  return false;
}

}  // namespace orvik::ui
