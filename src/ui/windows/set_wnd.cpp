#include "ui/windows/set_wnd.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <cstring>
#include <utility>

#include "platform/app_messages.h"
#include "platform/debug_log.h"
#include "platform/launcher.h"
#include "ui/controls/circle_progress.h"
#include "ui/controls/update_info_list_item.h"
#include "ui/framework/combo.h"
#include "ui/framework/containers.h"
#include "ui/framework/list.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/windows/msg_wnd.h"
#include "update/firmware_gate.h"

namespace orvik::ui {
namespace {

constexpr int kItemHeight = 30;
constexpr uint32_t kTimerRing = 1;
constexpr uint32_t kRingStepMs = 80;

void Debug(const std::string& line) {
  platform::DebugLine(platform::LogCategory::Ui, line);
}

}  // namespace

// Hands the workers' reports to the window's thread. The workers are joined
// before the window goes, so the window outlives every call; a report still
// queued when it goes is dropped with it.
class CSetWnd::Sink final : public update::UpdateSink {
 public:
  explicit Sink(CSetWnd* window) : window_(window) {}
  void RowChecked(size_t index, const update::UpdateItem& item) override {
    Post([index, item](CSetWnd* w) { w->RefreshUpdateRow(index, item); });
  }
  void CheckDone() override {
    Post([](CSetWnd* w) { w->OnCheckDone(); });
  }
  void DownloadProgress(size_t index, int percent) override {
    Post([index, percent](CSetWnd* w) {
      if (w->current_ == static_cast<int>(index)) w->OnForward(4, percent);
    });
  }
  void DownloadDone(size_t index, update::DownloadResult result) override {
    Post([index, result](CSetWnd* w) { w->OnDownloadDone(index, result); });
  }
  void UpdaterDone(size_t index, int exitStatus) override {
    Post([index, exitStatus](CSetWnd* w) { w->OnUpdaterDone(index, exitStatus); });
  }

 private:
  template <typename F>
  void Post(F f) {
    CSetWnd* w = window_;
    QMetaObject::invokeMethod(
        w,
        [w, f] {
          if (!w->IsClosed()) f(w);
        },
        Qt::QueuedConnection);
  }
  CSetWnd* window_;
};

CSetWnd::CSetWnd(WindowImplBase* owner, std::vector<settings::LanguageEntry> languages,
                 int languageIndex, UpdateSetup update)
    : owner_(owner),
      languages_(std::move(languages)),
      languageIndex_(languageIndex),
      setup_(std::move(update)),
      sink_(std::make_unique<Sink>(this)) {
  SetDPIErrorLine(QStringLiteral("SET_WND DPI SET ERROR"));
  workers_ = std::make_unique<update::UpdateWorkers>(*sink_, setup_.wiring);
}

CSetWnd::~CSetWnd() {
  StopSettingsThreads();
}

void CSetWnd::InitWindow() {
  languageCombo_ = qobject_cast<CComboUI*>(pm_.FindControl(QStringLiteral("Language_combox_info")));
  updateList_ = qobject_cast<CListUI*>(pm_.FindControl(QStringLiteral("device_update_list_info")));
  resize(pm_.Scale(QSize(630, 500)));
  FillLanguages();
  StartUpdateCheck();
}

void CSetWnd::OnDestroy() {
  StopSettingsThreads();
}

void CSetWnd::StopSettingsThreads() {
  if (workers_) workers_->StopSettingsThreads();
}

void CSetWnd::SetDPI(int dpi) {
  (void)pm_.SetDPI(dpi);
}

void CSetWnd::FillLanguages() {
  if (!languageCombo_) return;
  languageCombo_->RemoveAll();
  for (const settings::LanguageEntry& entry : languages_) {
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kItemHeight);
    item->SetText(QString::fromStdString(entry.text.empty() ? entry.name : entry.text));
    // An entry the program cannot switch to is listed in its place, greyed.
    item->SetEnabled(entry.Usable());
    if (!languageCombo_->Add(item)) delete item;
  }
  if (languageIndex_ >= 0 && languageIndex_ < languageCombo_->GetCount()) {
    (void)languageCombo_->SelectItem(languageIndex_, false, false);
  }
}

void CSetWnd::ShowPage(int page) {
  if (auto* pages = qobject_cast<CTabLayoutUI*>(pm_.FindControl(QStringLiteral("set_pages")))) {
    (void)pages->SelectItem(page);
  }
}

void CSetWnd::Notify(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  const QString name = msg.pSender->GetName();
  const auto is = [&](const char* n) {
    return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
  };
  if (msg.sType == QLatin1String("click")) {
    if (is("closebtn") || is("laterbtn")) {
      TryClose();
    } else if (is("update_fw_and_ap")) {
      if (auto* tabs = qobject_cast<CTabLayoutUI*>(
              pm_.FindControl(QStringLiteral("get_update_tab_layout")))) {
        (void)tabs->SelectItem(1);
      }
    } else if (is("update_OK_btn")) {
      ConfirmUpdate();
    } else if (is("update_back_btn")) {
      if (auto* tabs = qobject_cast<CTabLayoutUI*>(
              pm_.FindControl(QStringLiteral("get_update_tab_layout")))) {
        (void)tabs->SelectItem(0);
      }
    } else if (is("set_in_update_wnd_btn")) {
      if (auto* hint = pm_.FindControl(QStringLiteral("update_tishi_layout")))
        hint->SetVisible(false);
      resize(pm_.Scale(QSize(630, 500)));
    } else if (is("minbtn")) {
      showMinimized();
    } else if (is("maxbtn")) {
      showMaximized();
    } else if (is("restorebtn")) {
      showNormal();
    }
    // "menubtn" and "homepage_btn" have nothing to do.
    return;
  }
  if (msg.sType == QLatin1String("selectchanged")) {
    if (is("check_name_select")) {
      OnSelectionChanged();
      return;
    }
    if (is("set_tab_general")) ShowPage(0);
    if (is("set_tab_update")) ShowPage(1);
    return;
  }
  if (msg.sType == QLatin1String("itemselect") && is("Language_combox_info") && languageCombo_) {
    chosen_ = languageCombo_->GetCurSel();
    if (!owner_.isNull() && chosen_ >= 0) {
      (void)owner_->SendMessage(MSG_LANGUAGE_CHANGED, static_cast<uintptr_t>(chosen_), 0);
    }
  }
}

intptr_t CSetWnd::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                      bool& handled) {
  if (msg == MSG_LANGUAGE_CHANGED) {
    // The texts changed under this window: the summary's date is joined to
    // its text again, and the window laid out again.
    handled = true;
    if (summary_ == update::kSummaryUpToDate || summary_ == kSummaryDownloaded)
      SetUpdateSummary(summary_);
    pm_.NeedUpdate();
    return 0;
  }
  if (msg == MSG_LINK_FORWARD) {
    handled = true;
    OnForward(wParam, lParam);
    return 0;
  }
  if (msg == kWmTimer && wParam == kTimerRing) {
    handled = true;
    if (auto* ring =
            qobject_cast<CProgressUI*>(pm_.FindControl(QStringLiteral("update_status_ring")))) {
      ringStep_ = (ringStep_ + 4) % 100;
      ring->SetValue(ringStep_);
    }
    return 0;
  }
  if (msg == kWmClose) {
    // Refused while an update runs; otherwise the base closes with 0 and the
    // program keeps running.
    if (UpdateBusy()) {
      handled = true;
      TryClose();
      return 0;
    }
    StopSettingsThreads();
  }
  if (msg == kWmDpiChanged) {
    handled = true;
    SetDPI(static_cast<int>(wParam));
    pm_.ResetDPIAssets();
    return 0;
  }
  // A system close (kWmClose) stays unhandled, so the base closes this
  // window with 0: the program keeps running.
  return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
}

void CSetWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    TryClose();
    return;
  }
  WindowImplBase::keyPressEvent(event);
}

// ---------------------------------------------------------------- update page

void CSetWnd::TryClose() {
  if (UpdateBusy()) {
    // The summary says why the window stays.
    if (auto* text = pm_.FindControl(QStringLiteral("Update_Status_text"))) {
      text->SetTextId(QStringLiteral("update_busy_text"));
    }
    ShowPage(1);
    if (auto* tab = qobject_cast<COptionUI*>(pm_.FindControl(QStringLiteral("set_tab_update")))) {
      tab->Selected(true);
    }
    return;
  }
  StopSettingsThreads();
  Close(0);
}

bool CSetWnd::UpdateBusy() const {
  for (const update::UpdateItem& item : items_) {
    if (update::StatusKeepsWindowOpen(item.status)) return true;
  }
  return false;
}

CUpdateInfoListItemUI* CSetWnd::Row(size_t index) const {
  return index < rows_.size() ? rows_[index] : nullptr;
}

void CSetWnd::StartUpdateCheck() {
  std::optional<settings::FileProblem> problem;
  lastDate_ = update::ReadLastCheckDate(setup_.dataFolder, &problem);
  if (problem) TellFileProblem(*problem);
  SetUpdateSummary(update::kSummaryChecking);
  // Each row says it is being checked until its answer comes.
  for (const update::UpdateTableRow& row : setup_.rows) {
    update::UpdateItem item = update::InitialItem(row);
    item.status = update::kStatusChecking;
    AddUpdateRow(item);
  }
  if (!workers_->StartCheck(setup_.rows, setup_.baseUrl)) OnCheckDone();
}

void CSetWnd::AddUpdateRow(const update::UpdateItem& given) {
  if (!updateList_) return;
  auto* row = new CUpdateInfoListItemUI();
  if (!updateList_->Add(row)) {
    delete row;
    return;
  }
  // Its parts come from the row layout, built now that it has a window.
  row->Init();
  update::UpdateItem item = given;
  row->SetFixedHeight(pm_.Scale(CUpdateInfoListItemUI::kRowHeight));
  row->SetItemName(QString::fromStdString(item.name));
  row->SetUpdateRev(QString::fromStdString(item.serverVersionText));
  row->SetOldRev(QString::fromStdString(item.localVersionText));
  row->SetRowStatus(item.status);
  row->SetUserData(QString::fromStdString(item.downloadUrl));
  if (COptionUI* option = row->Option()) option->SetEnabled(false);
  item.localFile =
      update::LocalFileFor(setup_.downloadFolder, item.name, item.downloadUrl).string();
  items_.push_back(item);
  rows_.push_back(row);
}

void CSetWnd::RefreshUpdateRow(size_t index, const update::UpdateItem& given) {
  if (index >= rows_.size()) return;
  update::UpdateItem item = given;
  CUpdateInfoListItemUI* row = rows_[index];
  row->SetItemName(QString::fromStdString(item.name));
  row->SetOldRev(QString::fromStdString(item.localVersionText));
  row->SetUpdateRev(item.status == update::kStatusUpToDate
                        ? QString()
                        : QString::fromStdString(item.serverVersionText));
  row->SetRowStatus(item.status);
  row->SetUserData(QString::fromStdString(item.downloadUrl));
  if (COptionUI* option = row->Option()) option->SetEnabled(false);
  item.localFile =
      update::LocalFileFor(setup_.downloadFolder, item.name, item.downloadUrl).string();
  items_[index] = item;
}

void CSetWnd::TellFileProblem(const settings::FileProblem& problem) {
  const bool reading = problem.kind == settings::FileProblem::Kind::CannotRead;
  const QString path = QString::fromStdString(problem.path.string());
  // Each file and kind is told once a window, after what is under way.
  const QString key = QString::number(static_cast<int>(problem.kind)) + QLatin1Char(':') + path;
  if (fileProblemsShown_.contains(key)) return;
  fileProblemsShown_.insert(key);
  const QString text = CResourceManager::GetInstance().FillText(
      reading ? QStringLiteral("file_cannot_read_text") : QStringLiteral("file_cannot_save_text"),
      {path, QString::fromLocal8Bit(std::strerror(problem.error))});
  Debug(text.toStdString());
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        if (!IsClosed())
          (void)ShowMessage(this, QString(), text, pm_.GetDPI(), 0, kMsgButtonsConfirm);
      },
      Qt::QueuedConnection);
}

void CSetWnd::SetRowStatus(size_t index, int status) {
  if (index >= rows_.size()) return;
  items_[index].status = status;
  rows_[index]->SetRowStatus(status);
}

void CSetWnd::OnCheckDone() {
  bool found = false;
  bool answered = false;
  std::vector<int> statuses;
  for (size_t k = 0; k < rows_.size(); ++k) {
    // A row the check never answered could not be checked.
    if (items_[k].status == update::kStatusChecking) SetRowStatus(k, update::kStatusCheckFailed);
    const int status = items_[k].status;
    statuses.push_back(status);
    answered = answered || status != update::kStatusCheckFailed;
    COptionUI* option = rows_[k]->Option();
    if (status == update::kStatusNewer || status == update::kStatusNewerForced) {
      found = true;
      if (option) {
        option->SetEnabled(true);
        option->Selected(true);
      }
    } else if (option) {
      option->SetEnabled(false);
    }
  }
  if (found) {
    if (auto* button = pm_.FindControl(QStringLiteral("update_fw_and_ap"))) {
      button->SetEnabled(true);
      button->SetVisible(true);
    }
    if (auto* hint = pm_.FindControl(QStringLiteral("update_tishi_layout"))) hint->SetVisible(true);
  }
  // The date of this check, once for all its rows; only an answer counts.
  int error = 0;
  if (answered && !update::WriteLastCheckDate(setup_.dataFolder, update::TodayText(), &error)) {
    TellFileProblem({settings::FileProblem::Kind::CannotSave,
                     setup_.dataFolder / update::kUpdateTimeFile, error});
  }
  SetUpdateSummary(update::SummaryAfterCheck(statuses));
}

void CSetWnd::SetUpdateSummary(int summary) {
  summary_ = summary;
  auto* ring = pm_.FindControl(QStringLiteral("update_status_ring"));
  auto* image = pm_.FindControl(QStringLiteral("update_status_image"));
  auto* text = pm_.FindControl(QStringLiteral("Update_Status_text"));
  static const char* const kTexts[] = {"GetUpdateInfoText", "HaveUpdateInfoText",
                                       "NoUpdateInfoText",  "ISUpdateINGText",
                                       "UpdateIsLastText",  "ApDownloadedText"};
  if (summary < 0 || summary > kSummaryDownloaded) return;
  const bool checking = summary == update::kSummaryChecking;
  if (ring) ring->SetVisible(checking);
  if (image) image->SetVisible(!checking);
  if (checking) {
    (void)SetTimer(kTimerRing, kRingStepMs);
  } else {
    (void)KillTimer(kTimerRing);
  }
  if (!text) return;
  text->SetTextId(QString::fromLatin1(kTexts[summary]));
  if (summary == update::kSummaryUpToDate) {
    text->SetText(text->GetText() + QString::fromStdString(lastDate_));
    if (!owner_.isNull()) (void)owner_->SendMessage(MSG_UPDATE_BADGE_OFF, 0, 0);
  } else if (summary == kSummaryDownloaded) {
    text->SetText(text->GetText() + QString::fromStdString(savedFile_.string()));
    text->SetToolTip(QString::fromStdString(savedFile_.string()));
  }
}

void CSetWnd::OnSelectionChanged() {
  bool any = false;
  for (CUpdateInfoListItemUI* row : rows_) {
    if (row->Option() && row->Option()->IsSelected()) any = true;
  }
  if (auto* button = pm_.FindControl(QStringLiteral("update_fw_and_ap"))) {
    button->SetEnabled(any);
    button->SetVisible(any);
  }
}

void CSetWnd::ConfirmUpdate() {
  bool any = false;
  for (size_t k = 0; k < rows_.size(); ++k) {
    const int status = items_[k].status;
    if (status != update::kStatusNewer && status != update::kStatusNewerForced) continue;
    COptionUI* option = rows_[k]->Option();
    if (option && option->IsSelected()) {
      SetRowStatus(k, update::kStatusWaiting);
      any = true;
    } else if (option) {
      option->SetEnabled(false);
    }
  }
  if (auto* button = pm_.FindControl(QStringLiteral("update_fw_and_ap"))) button->SetEnabled(false);
  if (auto* tabs =
          qobject_cast<CTabLayoutUI*>(pm_.FindControl(QStringLiteral("get_update_tab_layout")))) {
    (void)tabs->SelectItem(0);
  }
  if (auto* hint = pm_.FindControl(QStringLiteral("update_tishi_layout"))) hint->SetVisible(false);
  if (any) {
    SetUpdateSummary(update::kSummaryUpdating);
    StartNextRow();
  }
}

void CSetWnd::StartNextRow() {
  if (current_ >= 0) return;
  for (size_t k = 0; k < items_.size(); ++k) {
    if (items_[k].status != update::kStatusWaiting) continue;
    current_ = static_cast<int>(k);
    SetRowStatus(k, update::kStatusDownloading);
    if (setup_.downloadFolder.empty()) {
      // No data folder to download into (no home folder): told on the row.
      rows_[k]->SetToolTip(
          QString::fromLatin1(update::ToString(update::DownloadResult::CannotWrite)));
      OnForward(2, 0);
      return;
    }
    if (!workers_->StartDownload(k, items_[k])) {
      // The download slot is still busy: it cannot be, since one row runs
      // at a time; told as a failure rather than waited for.
      OnForward(2, 0);
    }
    return;
  }
  FinishUpdates();
}

void CSetWnd::OnDownloadDone(size_t index, update::DownloadResult result) {
  if (static_cast<int>(index) != current_ || index >= items_.size()) return;
  update::UpdateItem& item = items_[index];
  if (result != update::DownloadResult::Done) {
    rows_[index]->SetToolTip(QString::fromLatin1(update::ToString(result)));
    OnForward(2, 0);
    return;
  }
  const update::UpdateTableRow* row = index < setup_.rows.size() ? &setup_.rows[index] : nullptr;
  if (row == nullptr || row->versionIsHex == 0) {
    // A new program version: left for the user to install.
    SetRowStatus(index, update::kStatusDownloaded);
    savedFile_ = item.localFile;
    rows_[index]->SetToolTip(QString::fromStdString(item.localFile));
    current_ = -1;
    StartNextRow();
    return;
  }
  // Firmware: the keyboard's updater writes it, with the keyboard's channel
  // closed so that the two programs never talk to it at once.
  const update::FirmwareRequirement* requirement = update::FirmwareRequirementFor(row->productId);
  platform::LaunchRequest request;
  if (requirement != nullptr) {
    request.program = setup_.updaterFolder / requirement->updater;
    request.arguments = {item.localFile};
    request.folder = setup_.updaterFolder;
  }
  if (requirement == nullptr || !owner_ ||
      owner_->SendMessage(MSG_RELEASE_DEVICE, static_cast<uintptr_t>(row->deviceIndex), 1) != 1) {
    Debug("no updater for row " + std::to_string(index));
    OnForward(3, 0);
    return;
  }
  SetRowStatus(index, update::kStatusUpdating);
  updaterRunning_ = true;
  if (!workers_->StartUpdater(index, request)) OnUpdaterDone(index, platform::kRunNotStarted);
}

void CSetWnd::OnUpdaterDone(size_t index, int exitStatus) {
  if (static_cast<int>(index) != current_ || index >= items_.size()) return;
  updaterRunning_ = false;
  const update::UpdateTableRow* row = index < setup_.rows.size() ? &setup_.rows[index] : nullptr;
  // The keyboard is ours again (or is found again once the updater has
  // restarted it).
  if (row && owner_)
    (void)owner_->SendMessage(MSG_RELEASE_DEVICE, static_cast<uintptr_t>(row->deviceIndex), 0);
  // Taking the keyboard back may have raised the main window over this one.
  raise();
  if (exitStatus == platform::kRunNotStarted) {
    const update::FirmwareRequirement* requirement =
        row ? update::FirmwareRequirementFor(row->productId) : nullptr;
    const QString program =
        requirement ? QString::fromStdString((setup_.updaterFolder / requirement->updater).string())
                    : QString();
    const QString text = CResourceManager::GetInstance().FillText(
        QStringLiteral("updater_cannot_start_text"), {program});
    rows_[index]->SetToolTip(text);
    QPointer<CSetWnd> self(this);
    (void)ShowMessage(this, QString(), text, pm_.GetDPI(), 0, kMsgButtonsConfirm);
    if (self.isNull() || IsClosed()) return;
  }
  if (items_[index].status == update::kStatusUpdating) {
    // Unless the updater told its outcome already, its exit status does.
    OnForward(exitStatus == 0 ? 1 : 3, 0);
    return;
  }
  current_ = -1;
  StartNextRow();
}

void CSetWnd::OnForward(uintptr_t wParam, intptr_t lParam) {
  if (current_ < 0 || static_cast<size_t>(current_) >= rows_.size()) return;
  const auto index = static_cast<size_t>(current_);
  switch (wParam) {
    case 1:
      if (items_[index].status == update::kStatusDownloading ||
          items_[index].status == update::kStatusUpdating) {
        FinishRow(index);
      }
      break;
    case 2:
    case 3:
      if (items_[index].status == update::kStatusDownloading ||
          items_[index].status == update::kStatusUpdating) {
        SetRowStatus(index, update::kStatusFailed);
      }
      break;
    case 4:
      rows_[index]->SetProgress(static_cast<int>(lParam));
      return;
    default:
      return;
  }
  // A row whose updater still runs stays current until the updater ends.
  if (updaterRunning_) return;
  current_ = -1;
  StartNextRow();
}

void CSetWnd::FinishRow(size_t index) {
  CUpdateInfoListItemUI* row = rows_[index];
  row->SetOldRev(row->UpdateRev());
  items_[index].localVersionText = row->UpdateRev().toStdString();
  row->SetUpdateRev(QString());
  SetRowStatus(index, update::kStatusUpToDate);
  if (COptionUI* option = row->Option()) option->Selected(false);
}

void CSetWnd::FinishUpdates() {
  bool left = false;
  for (size_t k = 0; k < rows_.size(); ++k) {
    const int status = items_[k].status;
    if (status == update::kStatusUpToDate || status == update::kStatusCheckFailed ||
        status == update::kStatusDownloaded) {
      continue;
    }
    left = true;
    if (COptionUI* option = rows_[k]->Option()) {
      option->SetEnabled(true);
      option->Selected(false);
    }
  }
  if (summary_ != update::kSummaryUpdating) return;
  if (left) {
    SetUpdateSummary(update::kSummaryFound);
    bool failed = false;
    for (const update::UpdateItem& item : items_)
      failed = failed || item.status == update::kStatusFailed;
    // The rows say which failed and, under the pointer, why.
    if (failed) {
      if (auto* text = pm_.FindControl(QStringLiteral("Update_Status_text"))) {
        text->SetTextId(QStringLiteral("UpdateSomeFailedText"));
      }
    }
  } else if (!savedFile_.empty()) {
    SetUpdateSummary(kSummaryDownloaded);
  } else {
    SetUpdateSummary(update::kSummaryUpToDate);
  }
}

}  // namespace orvik::ui
