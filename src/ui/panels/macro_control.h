// The macro panel of the keyboard and mouse pages: the device's macros
// (settings/macro_store.h does the files), the events of the chosen one as
// rows (name, press or release, delay), and recording from the desktop's
// keyboard and mouse (devices/macro_recorder.h decides what each event
// adds). The main window routes the panel's buttons, the rows' menu and the
// hook's messages here; every change to the rows is saved at once.
// Built for the layout tag "MacroControl"; its content is the sub-layout
// "XML/CustomControlXML/MacroControl.xml" (tag "MacroSetControlUI"); a
// device page finds it as "MacroControlItem".
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/macro_recorder.h"
#include "settings/macro_store.h"
#include "ui/framework/containers.h"

namespace orvik::ui {

class CEditUI;
class CListUI;
struct TNotifyUI;

inline constexpr char kMacroLayoutFile[] = "XML/CustomControlXML/MacroControl.xml";
inline constexpr char kMacroMenuFile[] = "XML/Menus/macro_action_menu.xml";

class CMacroControlUI : public CHorizontalLayoutUI {
  Q_OBJECT
 public:
  explicit CMacroControlUI(QWidget* parent = nullptr);
  ~CMacroControlUI() override;
  QString GetClass() const override;  // "MacroControl"

  // ---- The macros ----
  void SetMacroFolder(const std::filesystem::path& folder);
  // Reads the list and shows it (nothing selected, no rows).
  settings::MacroOutcome LoadMacroList();
  std::vector<std::string> GetMacroNames() const;
  // The selected macro's index among the macros shown; -1 for none.
  int GetSelectedMacro() const;
  // The selected macro's number (its place in the list file, what keys
  // assigned to it hold); -1 for none.
  int GetSelectedMacroNumber() const;
  void SelectMacro(int index);  // and loads its events
  // The selected macro's events into the rows (none without a selection).
  settings::MacroOutcome LoadSelectedMacro();
  // A new macro, selected (outcome.number is its number); its rows and
  // pointer moves stay off until it is chosen in the list.
  settings::MacroOutcome AddMacro();
  // The selected macro removed; the first macro is then selected.
  // outcome.number is the number the deleted macro had.
  settings::MacroOutcome DeleteMacro();
  // The selected macro renamed to the name field's text, or to name.
  settings::MacroOutcome RenameMacro();
  settings::MacroOutcome RenameMacro(const QString& name);
  // The rows into the selected macro's file.
  settings::MacroOutcome SaveMacro();
  settings::MacroOutcome ExportMacro(const std::filesystem::path& file) const;
  // A macro file taken in as a new macro, selected as AddMacro's is.
  settings::MacroOutcome ImportMacro(const std::filesystem::path& file);

  // ---- Recording ----
  // Starts recording in mode (devices::kRecordAppend ...) with the timing:
  // the rows and the macro list take no mouse input meanwhile, and Stop
  // shows instead of Start. The constant delay comes from
  // "macro_fixed_time_edit" (clamped, and the box shows what is used).
  void StartRecording(int mode, devices::RecordTiming timing, uint32_t nowMs);
  // Editing again, and the rows saved.
  settings::MacroOutcome StopRecording();
  bool IsRecording() const { return recorder_.IsRecording(); }
  int RecordMode() const { return recorder_.Mode(); }
  // The timing the "constant time" option asks for.
  devices::RecordTiming ChosenTiming() const;
  // Hook events while recording; true when the rows changed. pointer: the
  // desktop position of a mouse event (a click on Stop is not recorded).
  bool OnKeyHook(const devices::ScanKey& key, bool down, uint32_t nowMs);
  bool OnMouseHook(uint32_t message, uint32_t extraButton, QPoint pointer, uint32_t nowMs);
  // A line under the Stop button saying how the recording listens (a text
  // id); empty hides it.
  void ShowRecordState(const QString& textId);

  // ---- Commands ----
  // The row buttons and the pointer-move buttons ("macro_btn_up" ...,
  // "macro_inset_moveleftkey_btn" ...), then a save; false for other names.
  bool OnRowCommand(const QString& name);
  // A command of the rows' menu that inserts mouse buttons ("left_click"
  // ...), then a save; false for other names.
  bool OnMenuInsert(const QString& name);
  // A notification of one of the panel's controls (a list's selection, a
  // delay typed); true when taken.
  bool OnNotify(TNotifyUI& msg);

  // The outcome of the last save a command or a typed delay made, or of
  // reading a macro chosen in the list when that failed (and forgotten):
  // Nothing when there was none.
  settings::MacroOutcome TakeSaveOutcome();

  const devices::MacroRecorder& Recorder() const { return recorder_; }
  const settings::MacroStore* Store() const { return store_.get(); }
  // The rows, one per event: the event's name, its action text and the
  // delay (what its row shows when it is in view).
  int RowCount() const;
  QString RowText(int row, int column) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CControlUI* Find(const char* name) const;
  CListUI* Macros() const;
  CListUI* Rows() const;
  // Row controls are built for the events in view (and a few beyond) only,
  // so a macro of thousands of events shows as fast as a short one:
  //
  //   "macro_action_list": [top spacer][pool_: events rowStart_...][bottom spacer]
  //
  // The spacers are as tall as the rows they stand for, so the scroll bar
  // covers every event; scrolling fills the same row controls with other
  // events. The first shown_ rows of pool_ are in use, the rest hidden
  // until a longer macro needs them. List indexes of rows are 1 + their
  // place in pool_.
  //
  // The list with its spacers, scroll and key handling set up.
  CListUI* WiredRows();
  // The rows again from the recorder (only what differs is touched), the
  // selected event scrolled into view.
  void SyncRows();
  // The pool and spacers for the part of the list in view.
  void FillView();
  // The list's selection: the selected event's row when it is built.
  void ShowSelection();
  void ScrollTo(int event);
  int RowPitch(const CListUI* rows) const;
  // The event a row of the list shows; -1 for none.
  int EventOfRow(const CControlUI* row) const;
  CControlUI* MakeRow() const;
  void FillRow(CControlUI* row, int event) const;
  void EnableEditing(bool on);
  // A macro just added or imported: selected, its events shown.
  void ShowNewMacro();
  void ShowMacroControls(bool hasMacro);
  void FillMacroList();
  int ReadEdit(const char* name, int fallback) const;

  QPointer<CListUI> wired_;
  CControlUI* topSpacer_ = nullptr;
  CControlUI* bottomSpacer_ = nullptr;
  std::vector<CControlUI*> pool_;
  int rowStart_ = 0;
  int shown_ = 0;
  bool refilling_ = false;  // the view is being put back: no refill

  std::unique_ptr<settings::MacroStore> store_;
  devices::MacroRecorder recorder_;
  int selectedMacro_ = -1;
  settings::MacroOutcome lastSave_{settings::MacroOutcome::Code::Nothing, {}, -1};
  settings::MacroOutcome lastLoad_{settings::MacroOutcome::Code::Nothing, {}, -1};
};

}  // namespace orvik::ui
