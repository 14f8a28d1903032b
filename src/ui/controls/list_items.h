// Program list rows: the macro editor's editable step row and the cloud
// share row.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include "ui/framework/list.h"

class QPainter;

namespace orvik::ui {

class CEditUI;
class CLabelUI;

// A macro step row built from its own layout ("text1", "text2" and the
// delay edit "delay_edit"). Besides the list's row notifications it sends
// "return" when Enter is pressed on it. A press with Ctrl held toggles the
// row in a multiple selection; a plain press selects it alone.
class CComboEditContainerElementUI : public CListContainerElementUI {
  Q_OBJECT
 public:
  static constexpr const char* kItemLayout = "XML/CustomControlXML/ComboEditElementItem.xml";

  explicit CComboEditContainerElementUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "ComboEditContainerElement"

  CLabelUI* GetText1() const { return text1_; }
  CLabelUI* GetText2() const { return text2_; }
  CEditUI* GetDelayEdit() const { return delayEdit_; }

  // The row's look comes from its list: "normalimage", "hotimage" and
  // "selectedimage" are ignored; the rest goes to the row.
  void SetAttribute(const QString& name, const QString& value) override;
  // Builds the row's content (replacing any children) once it has a window.
  void DoInit() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CLabelUI* text1_ = nullptr;
  CLabelUI* text2_ = nullptr;
  CEditUI* delayEdit_ = nullptr;
};

// The 1-pixel frame a row of these lists shows while the pointer is over it.
void PaintRowFrame(QPainter& painter, const QRect& rect, const QColor& colour);

// A row of the cloud share list: a 1-pixel frame marks it while the pointer
// is over it and it is not selected.
class CCloudShareListItemUI : public CListContainerElementUI {
  Q_OBJECT
 public:
  explicit CCloudShareListItemUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "CloudShareListItemUI"

 protected:
  void PaintBorder(QPainter& painter) override;
};

}  // namespace orvik::ui
