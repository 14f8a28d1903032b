// The settings window: the interface language and the update page. The main
// window opens it modally from its settings button (near its own settings
// button) or from "setwnd_menu" and message MSG_OPEN_SETTINGS (centred),
// one at a time (see CMainWnd::OpenSettings). Choosing a language sends
// MSG_LANGUAGE_CHANGED with the list index to the main window, which
// applies it and sends MSG_LANGUAGE_CHANGED back when it has.
//
// The update page asks the update service about every connected keyboard's
// firmware and the program (update/update_check.h) on a thread of its own
// as soon as the window is made, lists the answers, and runs what the user
// confirms one row after the other: the row's file is downloaded (with its
// progress), then a keyboard's updater runs on it while the keyboard's
// channel is closed; a new program version is left in the download folder.
// The window refuses to close while a row waits, downloads or updates.
#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

#include "settings/languages.h"
#include "ui/framework/window_base.h"
#include "update/update_check.h"
#include "update/update_worker.h"

namespace orvik::ui {

class CComboUI;
class CListUI;
class CUpdateInfoListItemUI;

// What the update page works with.
struct UpdateSetup {
  // The rows to ask about: those of the update table with a version.
  std::vector<update::UpdateTableRow> rows;
  std::string baseUrl = update::kDefaultUpdateBaseUrl;
  update::HttpWiring wiring;
  std::filesystem::path dataFolder;      // holds "updatetime.config"
  std::filesystem::path downloadFolder;  // where files are downloaded
  std::filesystem::path updaterFolder;   // the keyboards' updater programs
};

class CSetWnd : public WindowImplBase {
  Q_OBJECT
 public:
  // owner receives the language choice and the device messages;
  // languageIndex is the language the list shows as chosen.
  CSetWnd(WindowImplBase* owner, std::vector<settings::LanguageEntry> languages, int languageIndex,
          UpdateSetup update = {});
  ~CSetWnd() override;

  QString GetWindowClassName() const override { return QStringLiteral("SetWnd"); }
  QString GetSkinFile() override { return QStringLiteral("XML_SETWND"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               bool& handled) override;

  // The DPI the window is drawn at: 48, 72, 96, 120, 144, 168 or 192; any
  // other value writes "SET_WND DPI SET ERROR" and takes 96.
  void SetDPI(int dpi);
  // The list index chosen last in this window; -1 before a choice.
  int ChosenIndex() const { return chosen_; }

  // ---- the update page
  size_t RowCount() const { return items_.size(); }
  CUpdateInfoListItemUI* Row(size_t index) const;
  const update::UpdateItem& Item(size_t index) const { return items_[index]; }
  int Summary() const { return summary_; }
  const std::string& LastCheckDate() const { return lastDate_; }
  int CurrentRow() const { return current_; }
  void AddUpdateRow(const update::UpdateItem& item);
  void RefreshUpdateRow(size_t index, const update::UpdateItem& item);
  void SetRowStatus(size_t index, int status);
  void SetUpdateSummary(int summary);
  void ConfirmUpdate();
  // Whether a row waits, downloads or updates: the window stays open.
  bool UpdateBusy() const;
  void StopSettingsThreads();

  // Summary shown once a new program version was saved: the text and the
  // file's place.
  static constexpr int kSummaryDownloaded = 5;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void OnDestroy() override;

 private:
  class Sink;
  void FillLanguages();
  void ShowPage(int page);
  void StartUpdateCheck();
  void OnCheckDone();
  void OnSelectionChanged();
  void StartNextRow();
  void OnDownloadDone(size_t index, update::DownloadResult result);
  void OnUpdaterDone(size_t index, int exitStatus);
  void OnForward(uintptr_t wParam, intptr_t lParam);
  void FinishRow(size_t index);
  void FinishUpdates();
  void TryClose();
  // Tells the user of a file of the update page that could not be read or
  // written.
  void TellFileProblem(const settings::FileProblem& problem);

  QPointer<WindowImplBase> owner_;
  std::vector<settings::LanguageEntry> languages_;
  int languageIndex_ = -1;
  int chosen_ = -1;
  CComboUI* languageCombo_ = nullptr;

  UpdateSetup setup_;
  CListUI* updateList_ = nullptr;
  std::vector<update::UpdateItem> items_;
  std::vector<CUpdateInfoListItemUI*> rows_;
  std::string lastDate_;
  std::filesystem::path savedFile_;  // the program version saved last
  int summary_ = 0;
  int current_ = -1;             // the row being downloaded or updated
  bool updaterRunning_ = false;  // the current row's updater runs
  int ringStep_ = 0;
  QSet<QString> fileProblemsShown_;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<update::UpdateWorkers> workers_;
};

}  // namespace orvik::ui
