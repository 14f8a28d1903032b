// A row of the settings window's update list: the item's check option with
// its name, the installed and the offered version, and its status (a text,
// a progress bar with its percentage, a done mark). The row's look follows
// its status (update/update_check.h): the text, which parts show, whether
// the option can be chosen and its colours.
#pragma once

#include <QString>

#include "ui/framework/list.h"

namespace orvik::ui {

class CLabelUI;
class COptionUI;
class CProgressUI;
class CControlUI;

class CUpdateInfoListItemUI : public CListContainerElementUI {
  Q_OBJECT
 public:
  static constexpr const char* kItemLayout = "XML/CustomControlXML/device_Update_list_item.xml";
  static constexpr int kRowHeight = 50;

  explicit CUpdateInfoListItemUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "UpdateInfoListItemUI"

  // Builds the row's content once it has a window; the parts are looked up
  // once and kept.
  void DoInit() override;

  COptionUI* Option() const { return option_; }
  void SetItemName(const QString& name);
  void SetOldRev(const QString& text);
  QString OldRev() const;
  // Hidden while empty.
  void SetUpdateRev(const QString& text);
  QString UpdateRev() const;

  // A status equal to the current one changes nothing; any change puts the
  // progress back to 0.
  void SetRowStatus(int status);
  int RowStatus() const { return status_; }
  void SetProgress(int percent);
  int Progress() const { return progress_; }

 protected:
  void PaintBorder(QPainter& painter) override;

 private:
  void ApplyStatus();

  COptionUI* option_ = nullptr;
  CLabelUI* oldRev_ = nullptr;
  CLabelUI* updateRev_ = nullptr;
  CLabelUI* statusText_ = nullptr;
  CProgressUI* statusIng_ = nullptr;
  CLabelUI* progressValue_ = nullptr;
  CControlUI* statusOk_ = nullptr;
  int status_ = -1;
  int progress_ = 0;
  QString name_;
  QString oldRevText_;
  QString updateRevText_;
};

}  // namespace orvik::ui
