#include "ui/controls/update_info_list_item.h"

#include <QPainter>

#include "ui/controls/list_items.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/progress.h"
#include "update/update_check.h"

namespace orvik::ui {

CUpdateInfoListItemUI::CUpdateInfoListItemUI(QWidget* parent) : CListContainerElementUI(parent) {
  SetFixedHeight(kRowHeight);
}

QString CUpdateInfoListItemUI::GetClass() const {
  return QStringLiteral("UpdateInfoListItemUI");
}

void CUpdateInfoListItemUI::DoInit() {
  CListContainerElementUI::DoInit();
  RemoveAll();
  option_ = nullptr;
  oldRev_ = updateRev_ = statusText_ = progressValue_ = nullptr;
  statusIng_ = nullptr;
  statusOk_ = nullptr;
  CPaintManagerUI* manager = GetManager();
  if (manager == nullptr) return;
  CDialogBuilder builder;
  // A missing or broken item layout leaves the row empty; the builder
  // reports it.
  (void)builder.Create(QString::fromLatin1(kItemLayout), manager,
                       manager->GetCreateControlCallback(), this);
  const auto find = [&](const char* name) {
    return manager->FindSubControlByName(this, QString::fromLatin1(name));
  };
  option_ = qobject_cast<COptionUI*>(find("check_name_select"));
  oldRev_ = qobject_cast<CLabelUI*>(find("OldRev"));
  updateRev_ = qobject_cast<CLabelUI*>(find("updateRev"));
  statusText_ = qobject_cast<CLabelUI*>(find("update_status_text"));
  statusIng_ = qobject_cast<CProgressUI*>(find("update_status_ing"));
  progressValue_ = qobject_cast<CLabelUI*>(find("update_progress_value"));
  statusOk_ = find("update_status_ok");
  // What was set before the row had its parts.
  SetItemName(name_);
  SetOldRev(oldRevText_);
  SetUpdateRev(updateRevText_);
  ApplyStatus();
}

void CUpdateInfoListItemUI::SetItemName(const QString& name) {
  name_ = name;
  if (option_) option_->SetText(name);
}

void CUpdateInfoListItemUI::SetOldRev(const QString& text) {
  oldRevText_ = text;
  if (oldRev_) oldRev_->SetText(text);
}

QString CUpdateInfoListItemUI::OldRev() const {
  return oldRevText_;
}

void CUpdateInfoListItemUI::SetUpdateRev(const QString& text) {
  updateRevText_ = text;
  if (updateRev_) {
    updateRev_->SetText(text);
    updateRev_->SetVisible(!text.isEmpty());
  }
}

QString CUpdateInfoListItemUI::UpdateRev() const {
  return updateRevText_;
}

void CUpdateInfoListItemUI::SetRowStatus(int status) {
  if (status == status_) return;
  status_ = status;
  progress_ = 0;
  ApplyStatus();
}

void CUpdateInfoListItemUI::SetProgress(int percent) {
  progress_ = std::clamp(percent, 0, 100);
  if (statusIng_) statusIng_->SetValue(progress_);
  if (progressValue_) progressValue_->SetText(QStringLiteral("%1%").arg(progress_));
}

void CUpdateInfoListItemUI::ApplyStatus() {
  SetProgress(progress_);
  const char* textId = update::StatusTextId(status_);
  // A number outside the table is kept and changes nothing on screen.
  if (*textId == '\0') return;
  if (statusText_) statusText_->SetTextId(QString::fromLatin1(textId));
  const bool progress = status_ == update::kStatusDownloading || status_ == update::kStatusUpdating;
  if (statusIng_) statusIng_->SetVisible(progress);
  if (progressValue_) progressValue_->SetVisible(progress);
  if (statusOk_) statusOk_->SetVisible(status_ == update::kStatusDownloaded);
  if (option_) {
    option_->SetEnabled(update::StatusOptionEnabled(status_));
    const bool plain = status_ == update::kStatusOlder || status_ == update::kStatusUpToDate ||
                       status_ == update::kStatusCheckFailed || status_ == update::kStatusChecking;
    const uint32_t text = plain ? 0xFFFFFFFFu : 0xFF0099FFu;
    const uint32_t disabled = plain ? 0xFF666666u : 0xFF0078C8u;
    option_->SetTextColor(text);
    option_->SetSelectedTextColor(text);
    option_->SetDisabledTextColor(disabled);
  }
}

void CUpdateInfoListItemUI::PaintBorder(QPainter& painter) {
  CListContainerElementUI::PaintBorder(painter);
  if (!IsHot() || (option_ && option_->IsSelected())) return;
  PaintRowFrame(painter, rect(),
                ColorOrDefault(borderColor_, palette().color(QPalette::Highlight)));
}

}  // namespace orvik::ui
