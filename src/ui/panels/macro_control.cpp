/*
 * Implements the macro panel: a macro list kept by settings::MacroStore, and the selected macro's
 * events, kept by a devices::MacroRecorder, shown in a virtualised list. SetMacroFolder creates
 * the store; each macro command goes through it, then rebuilds the name list and reloads the
 * events. Events are drawn by a pool of reusable rows placed between two spacers that stand for
 * the rows scrolled away. FillView chooses which events the pool shows from the scroll position,
 * and SyncRows refills, scrolls to the recorder's selection and marks it. Edits are saved through
 * SaveMacro, which does nothing without a selected macro, and its outcome waits for
 * TakeSaveOutcome.
 */
#include "ui/panels/macro_control.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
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

// Unscaled row height, used both for the pooled rows and for the spacer heights in FillView.
constexpr int kRowHeight = 30;
// Rows built above and below the part of the list in view, so that a few
// turns of the wheel find them ready.
constexpr int kRowsBeyondView = 10;
// Every pooled row has this same name.
constexpr char kRowName[] = "macro_action";
// Every row's delay edit has this same name; OnNotify recognises its killfocus by the name and
// finds the event through the edit's parent row.
constexpr char kDelayEdit[] = "macro_delay";

// The controls that take no mouse input while recording, and those
// disabled meanwhile.
constexpr const char* kLockedLists[] = {"macro_name_tab", "macro_action_list"};
constexpr const char* kLockedGroups[] = {"macro_tab_macroaction_edit", "macro_tab_macrodelay_edit"};
// The controls a selected macro needs (recording among them).
constexpr const char* kMacroControls[] = {"macro_action_layout", "mouse_move_layout", "macro_btn_export",
                                          "macro_btn_name_sub",  "macro_btn_name_edit", "macro_btn_starredio"};
// Those a macro just added or imported leaves off.
constexpr const char* kNewMacroLocked[] = {"macro_action_layout", "mouse_move_layout"};

// Resolves a language text id through the resource manager.
QString Text(const char* id) {
  return CResourceManager::GetInstance().GetText(QString::fromLatin1(id));
}

// The language text id that names an event; empty for kinds without one.
const char* EventTextId(const MacroEvent& event) {
  // Key and modifier events search the keyboard key table: a key matches on p2 with p1 zero, a
  // modifier on p1 with p2 zero, and only rows whose type is 0x20 or 0x00 count. The first match
  // wins.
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
      // Only the even entries 0, 2, 4, 6 and 8 are searched, the press entries that kMenuInserts
      // pairs with a release at the next index.
      for (int e = 0; e < 10; e += 2) {
        if (devices::MouseEntryAt(e).button == event.button) return devices::MouseEntryAt(e).textId;
      }
      return "";
    case kind::kMoveX:
      // The down flag picks between the two entries of an axis, which kMoveButtons pairs as 10
      // left, 11 right, 12 up and 13 down.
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
// OnMenuInsert joins each prefix with "_down", "_up" or "_click" to form the command names it
// takes.
constexpr MenuInsert kMenuInserts[] = {
    {"left", 0}, {"right", 2}, {"middle", 4}, {"forward", 6}, {"back", 8},
};

// The pointer-move buttons, their distance edit and mouse entry.
struct MoveButton {
  const char* button;
  const char* edit;
  int entry;
};
// Each button inserts its mouse entry, using the number in its edit as the value.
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

// Trimmed text is parsed: empty gives 0, unparsable text gives the fallback, and a number is
// clamped to 0..kMaxMacroDelay; e.g. "-5" gives 0 and "abc" gives the fallback. A missing edit
// also gives the fallback.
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
  // The store is replaced; nothing is shown from it until LoadMacroList.
  store_ = std::make_unique<settings::MacroStore>(folder);
}

settings::MacroOutcome CMacroControlUI::LoadMacroList() {
  // Without a store the outcome is Nothing with index -1.
  if (!store_) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Load();
  // The selection is cleared before the list is filled; the events are emptied and the macro
  // controls disabled whatever the outcome.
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
  // The list is rebuilt each time: item text is the macro name, user data its id, and a refused
  // item is deleted.
  list->RemoveAll();
  for (const settings::MacroEntry& entry : store_->Entries()) {
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kRowHeight);
    item->SetText(QString::fromStdString(entry.name));
    item->SetUserData(QString::fromStdString(entry.id));
    if (!list->Add(item)) delete item;
  }
  // A selection past the new count becomes -1, which clears the list's selection.
  if (selectedMacro_ >= list->GetCount()) selectedMacro_ = -1;
  (void)list->SelectItem(selectedMacro_, false, false);
}

std::vector<std::string> CMacroControlUI::GetMacroNames() const {
  return store_ ? store_->Names() : std::vector<std::string>{};
}

int CMacroControlUI::GetSelectedMacro() const {
  // The index is checked against the store on every call, so a stale selectedMacro_ reads as -1.
  return store_ && selectedMacro_ >= 0 && static_cast<size_t>(selectedMacro_) < store_->Entries().size()
             ? selectedMacro_
             : -1;
}

int CMacroControlUI::GetSelectedMacroNumber() const {
  const int index = GetSelectedMacro();
  // The macro's number from its entry, or -1 when nothing is selected.
  return index < 0 ? -1 : store_->Entries()[static_cast<size_t>(index)].number;
}

void CMacroControlUI::SelectMacro(int index) {
  // The raw index is stored; an out-of-range one reads back as -1, so the list clears and the
  // events come up empty.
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
  // WiredRows may build the list's spacers here on first use.
  if (CListUI* rows = WiredRows()) rows->SetScrollPos(0);  // a macro shows from its start
  SyncRows();
  ShowMacroControls(index >= 0);
  // Kept so that OnNotify can report a macro that could not be read.
  lastLoad_ = outcome;
  return outcome;
}

void CMacroControlUI::ShowNewMacro() {
  (void)LoadSelectedMacro();
  // A new macro is edited once it is chosen in the list: its rows and the
  // pointer moves wait until then.
  for (const char* name : kNewMacroLocked) {
    if (CControlUI* c = Find(name)) c->SetEnabled(false);
  }
}

settings::MacroOutcome CMacroControlUI::AddMacro() {
  if (!store_) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Add();
  // The last entry is taken as the macro just added.
  if (outcome.ok()) selectedMacro_ = static_cast<int>(store_->Entries().size()) - 1;
  FillMacroList();
  if (outcome.ok()) ShowNewMacro();
  return outcome;
}

settings::MacroOutcome CMacroControlUI::DeleteMacro() {
  const int index = GetSelectedMacro();
  if (index < 0) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Delete(index);
  // Only Code::Done moves the selection, to the first macro or to -1 when none is left; any other
  // code keeps the index, which FillMacroList checks against the count.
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
  // The edit is cleared only on success, so a rejected name stays in it; the list is refilled
  // either way.
  if (outcome.ok()) {
    if (auto* edit = qobject_cast<CEditUI*>(Find("macro_edit_macroname"))) edit->SetText(QString());
  }
  FillMacroList();
  return outcome;
}

settings::MacroOutcome CMacroControlUI::SaveMacro() {
  const int index = GetSelectedMacro();
  if (index < 0) return {Code::Nothing, {}, -1};
  // Writes the recorder's events into the selected macro; the outcome is kept until
  // TakeSaveOutcome.
  lastSave_ = store_->SaveEvents(index, recorder_.Events());
  return lastSave_;
}

settings::MacroOutcome CMacroControlUI::TakeSaveOutcome() {
  // Returns the kept outcome and resets it to Nothing, so each outcome is reported once.
  return std::exchange(lastSave_, settings::MacroOutcome{Code::Nothing, {}, -1});
}

settings::MacroOutcome CMacroControlUI::ExportMacro(const std::filesystem::path& file) const {
  const int index = GetSelectedMacro();
  if (index < 0) return {Code::Nothing, {}, -1};
  return store_->Export(index, file);
}

settings::MacroOutcome CMacroControlUI::ImportMacro(const std::filesystem::path& file) {
  // An empty path is refused before the store is asked.
  if (!store_ || file.empty()) return {Code::Nothing, {}, -1};
  const settings::MacroOutcome outcome = store_->Import(file);
  if (outcome.ok()) selectedMacro_ = static_cast<int>(store_->Entries().size()) - 1;
  FillMacroList();
  if (outcome.ok()) ShowNewMacro();
  return outcome;
}

// -------------------------------------------------------------------- rows

int CMacroControlUI::RowCount() const {
  // 0 whenever the event list control is missing, even if events exist.
  return Rows() ? static_cast<int>(recorder_.Events().size()) : 0;
}

// Column 0 is the event's name, column 1 the distance for pointer moves (held in button) or
// down/up text, column 2 the delay; a row out of range gives empty text.
QString CMacroControlUI::RowText(int row, int column) const {
  const std::vector<MacroEvent>& events = recorder_.Events();
  if (!Rows() || row < 0 || static_cast<size_t>(row) >= events.size()) return QString();
  const MacroEvent& event = events[static_cast<size_t>(row)];
  switch (column) {
    case 0: return Text(EventTextId(event));
    case 1:
      return event.type == kind::kMoveX || event.type == kind::kMoveY
                 ? QString::number(event.button)
                 : Text(event.down ? "macro_action_down" : "macro_action_up");
    case 2: return QString::number(event.delay);
    default: return QString();
  }
}

void CMacroControlUI::FillRow(CControlUI* row, int event) const {
  auto* r = qobject_cast<CContainerUI*>(row);
  // A row must hold its name, action and delay children before anything is written.
  if (!r || r->GetCount() < 3) return;
  for (int column = 0; column < 2; ++column) {
    // Texts are written only when they differ from what is shown.
    const QString text = RowText(event, column);
    if (r->GetItemAt(column)->GetText() != text) r->GetItemAt(column)->SetText(text);
  }
  // A delay being typed is left alone; it reaches the event when its edit
  // loses the focus.
  const QString delay = RowText(event, 2);
  CControlUI* edit = r->GetItemAt(2);
  if (edit->GetText() != delay && !edit->hasFocus()) edit->SetText(delay);
}

// Builds a name label, a 90-wide action label and a number-only delay edit of at most 6 characters
// limited to 0..65535. If any child is refused the whole row is deleted and null returned, which
// stops FillView growing the pool.
CControlUI* CMacroControlUI::MakeRow() const {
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
  if (!row->Add(name) || !row->Add(action) || !row->Add(delay)) {
    delete row;
    return nullptr;
  }
  return row;
}

// The list is rebuilt only when it is a different control from wired_, on first use or after the
// list was replaced.
CListUI* CMacroControlUI::WiredRows() {
  CListUI* rows = Rows();
  if (!rows || rows == wired_) return rows;
  // The list holds a spacer above and one below the rows in view; the
  // spacers stand for the rows scrolled away.
  rows->RemoveAll();
  pool_.clear();
  rowStart_ = 0;
  shown_ = 0;
  topSpacer_ = new CControlUI();
  bottomSpacer_ = new CControlUI();
  // The top spacer is item 0 and the bottom spacer is item 1; pooled rows are later inserted
  // between them.
  for (CControlUI* spacer : {topSpacer_, bottomSpacer_}) {
    spacer->SetVisible(false);
    if (!rows->Add(spacer)) {
      delete spacer;
      return nullptr;
    }
  }
  // The list's own scroll area, a direct child; its scroll bar and viewport drive the refills.
  auto* area = rows->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  if (!area) return nullptr;
  // Scrolling refills the rows unless ShowSelection is moving the view itself.
  connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!refilling_) FillView();
  });
  // The viewport filter catches resizes and the list filter catches navigation keys.
  area->viewport()->installEventFilter(this);
  rows->installEventFilter(this);
  // wired_ is set only after wiring succeeds, so a failed attempt is retried on the next call.
  wired_ = rows;
  return rows;
}

// Scaled row height plus scaled padding, never below 1, so the divisions by it never divide by
// zero.
int CMacroControlUI::RowPitch(const CListUI* rows) const {
  return std::max(1, rows->Scale(kRowHeight) + rows->Scale(rows->GetChildPadding()));
}

void CMacroControlUI::FillView() {
  CListUI* rows = WiredRows();
  if (!rows) return;
  const auto* area = rows->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  const int count = static_cast<int>(recorder_.Events().size());
  const int pitch = RowPitch(rows);
  // Example: viewport 300 and pitch 34 give inView = 300/34 + 2 = 10, and size = min(count, 30).
  // Scroll 1000 with inset 0 gives firstInView 29, so with 100 events start = clamp(19, 0, 70) =
  // 19 and events 19..48 are built.
  const int inView = area->viewport()->height() / pitch + 2;
  const int size = std::min(count, inView + 2 * kRowsBeyondView);
  const int firstInView =
      std::max(0, (rows->GetScrollPos() - rows->Scale(rows->GetInset().top())) / pitch);
  // size never exceeds count, so the upper bound count - size is never negative; with no events
  // start is 0.
  const int start = std::clamp(firstInView - kRowsBeyondView, 0, count - size);

  // A delay being typed goes to its own event before its row shows another.
  if (start != rowStart_) {
    const QWidget* focus = QApplication::focusWidget();
    // Taking the focus away from a delay edit fires its killfocus while rowStart_ still maps the
    // row to the event it shows, so the typed delay reaches the right event.
    if (focus && focus != rows && rows->isAncestorOf(focus)) rows->setFocus(Qt::OtherFocusReason);
  }
  // Rows are kept when fewer are needed (hidden), for the next macro.
  while (static_cast<int>(pool_.size()) < size) {
    CControlUI* row = MakeRow();
    // Inserting at 1 + pool size puts the row after the top spacer and the pooled rows, ahead of
    // the bottom spacer.
    if (!row || !rows->AddAt(row, 1 + static_cast<int>(pool_.size()))) {
      delete row;
      break;
    }
    pool_.push_back(row);
  }
  rowStart_ = start;
  // When the pool could not grow, only the rows that exist are shown.
  shown_ = std::min(size, static_cast<int>(pool_.size()));
  for (int i = 0; i < static_cast<int>(pool_.size()); ++i) {
    CControlUI* row = pool_[static_cast<size_t>(i)];
    if (i < shown_) FillRow(row, rowStart_ + i);
    // Visibility is changed only when it differs.
    if (row->IsVisible() != (i < shown_)) row->SetVisible(i < shown_);
  }

  // Each spacer is as tall as the rows it stands for with the space
  // between them.
  const int padding = rows->GetChildPadding();
  const auto stand = [&](CControlUI* spacer, int rowsAway) {
    // Example: 19 rows above, with row height 30 and padding 4, give 19 * 34 - 4 = 642.
    const int height = rowsAway > 0 ? rowsAway * (kRowHeight + padding) - padding : 0;
    if (spacer->GetFixedHeight() != height) spacer->SetFixedHeight(height);
    if (spacer->IsVisible() != (rowsAway > 0)) spacer->SetVisible(rowsAway > 0);
  };
  stand(topSpacer_, rowStart_);
  // The bottom spacer stands for the events after the shown ones.
  stand(bottomSpacer_, count - rowStart_ - shown_);
  // Laid out now: a refilled row is never painted where the event it
  // showed before was.
  rows->DoLayout();
  // Pool items now show other events, so the selection is marked again.
  ShowSelection();
}

void CMacroControlUI::ShowSelection() {
  CListUI* rows = wired_;
  if (!rows) return;
  // Item 0 is the top spacer, so event offset k is item 1 + k; a selection outside the shown rows
  // clears the list's selection.
  const int selected = recorder_.Selected() - rowStart_;
  const int item = selected >= 0 && selected < shown_ ? 1 + selected : -1;
  if (rows->GetCurSel() == item) return;
  // Selecting a row scrolls it into view: the view stays where it is.
  const bool refilling = std::exchange(refilling_, true);
  const int pos = rows->GetScrollPos();
  (void)rows->SelectItem(item, false, false);
  if (rows->GetScrollPos() != pos) rows->SetScrollPos(pos);
  refilling_ = refilling;
}

// Scrolls as little as needed to bring an event fully into view.
void CMacroControlUI::ScrollTo(int event) {
  CListUI* rows = WiredRows();
  if (!rows || event < 0) return;
  const auto* area = rows->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  // The first and last rows come into view with the list's inset.
  const int insetTop = rows->Scale(rows->GetInset().top());
  const int last = static_cast<int>(recorder_.Events().size()) - 1;
  // Example: inset 0, pitch 34 and row height 30 put event 20 at 680..710; with scroll 0 and a
  // 300-high view the list scrolls to 410.
  const int top = event == 0 ? 0 : insetTop + event * RowPitch(rows);
  // Event 0 scrolls to 0 and the last event adds the bottom inset, so the list's insets show at
  // either end.
  const int bottom = insetTop + event * RowPitch(rows) + rows->Scale(kRowHeight) +
                     (event == last ? rows->Scale(rows->GetInset().bottom()) : 0);
  const int pos = rows->GetScrollPos();
  const int height = area->viewport()->height();
  int wanted = pos;
  if (top < pos) {
    wanted = top;
  } else if (bottom > pos + height) {
    wanted = bottom - height;
  }
  // The scroll bar's signal refills the rows.
  if (wanted != pos) rows->SetScrollPos(wanted);
}

int CMacroControlUI::EventOfRow(const CControlUI* row) const {
  if (!wired_ || !row) return -1;
  // The list index minus 1 for the top spacer; spacers and hidden pooled rows give -1.
  const int at = wired_->IndexOfItem(row) - 1;
  return at >= 0 && at < shown_ ? rowStart_ + at : -1;
}

void CMacroControlUI::SyncRows() {
  if (!WiredRows()) return;
  // FillView, then ScrollTo (which refills again through the scroll signal), then the mark, so the
  // selection is marked on the final rows.
  FillView();
  if (recorder_.Selected() >= 0) ScrollTo(recorder_.Selected());
  ShowSelection();
}

bool CMacroControlUI::eventFilter(QObject* watched, QEvent* event) {
  CListUI* rows = wired_;
  // Resizes of the viewport only; the list's own events are handled below.
  if (rows && event->type() == QEvent::Resize && watched != rows) {
    // The view holds more or fewer rows. From the event loop: the list may
    // be laying its rows out right now.
    QMetaObject::invokeMethod(this, [this] { FillView(); }, Qt::QueuedConnection);
  } else if (rows && watched == rows && event->type() == QEvent::KeyPress) {
    // Keys move the selection among every event, not only the rows built.
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Targets use the whole event count, so the selection can move to events whose rows are not
    // built yet.
    const int count = static_cast<int>(recorder_.Events().size());
    const int current = recorder_.Selected();
    const auto* area = rows->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    // A page is the number of rows that fit in the viewport, at least 1.
    const int page = std::max(1, area->viewport()->height() / RowPitch(rows));
    int target = -2;
    // -2 marks a key that is not navigation and is left to the base class.
    switch (key) {
      // Up with nothing selected goes to the last event and Down to the first; PageUp from -1
      // lands on 0.
      case Qt::Key_Up: target = current < 0 ? count - 1 : current - 1; break;
      case Qt::Key_Down: target = current < 0 ? 0 : current + 1; break;
      case Qt::Key_Home: target = 0; break;
      case Qt::Key_End: target = count - 1; break;
      case Qt::Key_PageUp: target = std::max(0, current - page); break;
      case Qt::Key_PageDown: target = std::min(count - 1, current + page); break;
      default: break;
    }
    if (target != -2) {
      // A recording keeps its place.
      if (!recorder_.IsRecording() && target >= 0 && target < count && target != current) {
        // Targets out of range, such as Up from event 0 or anything in an empty list, are dropped,
        // but the key is still taken so the list does not act on it.
        recorder_.Select(target);
        ScrollTo(target);
        ShowSelection();
      }
      // Every navigation key is taken, moved or not.
      return true;
    }
  }
  return CHorizontalLayoutUI::eventFilter(watched, event);
}

// -------------------------------------------------------------- recording

devices::RecordTiming CMacroControlUI::ChosenTiming() const {
  // Constant timing only when the option exists and is ticked; recorded timing otherwise.
  const auto* constant = qobject_cast<COptionUI*>(Find("macro_check_time"));
  return constant && constant->IsSelected() ? devices::RecordTiming::Constant
                                            : devices::RecordTiming::Recorded;
}

// The lists ignore the mouse instead of being disabled, the edit groups are disabled, and the
// start and stop buttons swap visibility.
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
  // Recorded timing keeps the recorder's constant delay; constant timing reads the edit, falling
  // back to that same delay.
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
  // Stopping saves at once; the outcome is also kept for TakeSaveOutcome.
  recorder_.Stop();
  EnableEditing(true);
  return SaveMacro();
}

void CMacroControlUI::ShowRecordState(const QString& textId) {
  CControlUI* state = Find("macro_record_state");
  if (!state) return;
  // An empty id hides the line and keeps its old text.
  if (!textId.isEmpty()) state->SetText(CResourceManager::GetInstance().GetText(textId));
  state->SetVisible(!textId.isEmpty());
}

bool CMacroControlUI::OnKeyHook(const devices::ScanKey& key, bool down, uint32_t nowMs) {
  // The rows are synced only for a key the recorder took.
  if (!recorder_.OnKey(key, down, nowMs)) return false;
  SyncRows();
  return true;
}

bool CMacroControlUI::OnMouseHook(uint32_t message, uint32_t extraButton, QPoint pointer, uint32_t nowMs) {
  const CControlUI* stop = Find("macro_btn_stopredio");
  // The pointer is mapped from global coordinates, so the recorder can tell whether the click fell
  // on the visible stop button.
  const bool onStop = stop && stop->isVisible() && stop->rect().contains(stop->mapFromGlobal(pointer));
  if (!recorder_.OnMouse(message, extraButton, onStop, nowMs)) return false;
  SyncRows();
  return true;
}

// ---------------------------------------------------------------- commands

bool CMacroControlUI::OnRowCommand(const QString& name) {
  using Button = bool (devices::MacroRecorder::*)();
  // Each button name calls one recorder member function; their results are ignored.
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
  // A move button inserts its entry with the distance from its edit (0 when missing, clamped by
  // ReadEdit).
  for (const MoveButton& move : kMoveButtons) {
    if (name != QLatin1String(move.button)) continue;
    taken = true;
    (void)recorder_.Insert(move.entry, ReadEdit(move.edit, 0));
  }
  // Without a selected macro the recorder is still changed, but the rows are neither synced nor
  // saved.
  if (!taken || GetSelectedMacro() < 0) return taken;
  SyncRows();
  (void)SaveMacro();
  return true;
}

// The name must equal prefix + "_down", "_up" or "_click"; e.g. "right_click" inserts entries 2
// and 3, the release only if the press went in. A matched name is taken even when nothing changed.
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
  // wParam is the index of the chosen macro in the name list.
  if (msg.sType == QLatin1String("itemselect") && sender == QLatin1String("macro_name_list")) {
    SelectMacro(static_cast<int>(msg.wParam));
    // A macro file that cannot be read is told, not shown as an empty macro.
    if (!lastLoad_.ok()) lastSave_ = lastLoad_;
    return true;
  }
  if (msg.sType == QLatin1String("itemselect") && sender == QLatin1String("macro_action_list")) {
    // wParam is the item index in the event list, spacers included; EventOfRow turns it into an
    // event, and a spacer gives -1, which clears the selection.
    const auto item = static_cast<int>(static_cast<intptr_t>(msg.wParam));
    recorder_.Select(wired_ ? EventOfRow(wired_->GetItemAt(item)) : -1);
    return true;
  }
  if (msg.sType == QLatin1String("killfocus") && sender == QLatin1String(kDelayEdit)) {
    // The edit's parent widget is its row; a row that no longer shows an event is taken but stores
    // nothing.
    const int row = EventOfRow(qobject_cast<const CControlUI*>(msg.pSender->parentWidget()));
    if (row < 0) return true;
    // Empty or unparsable text stores 0 and larger values are clamped, e.g. "70000" becomes 65535.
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
