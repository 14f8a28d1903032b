// Hosting controls: a control that keeps a separate window (an embedded
// view or a tool window) over its own rectangle, and a small chart view.
#pragma once

#include <QPointer>
#include <QString>
#include <vector>

#include "ui/framework/control.h"

namespace orvik::ui {

// Keeps the hosted window on the control's rectangle and shows it while the
// control is shown. A window that is a child of some widget is placed in
// that widget's coordinates; a top-level one in screen coordinates. Moving
// or showing it never activates it or changes its stacking.
class CWndUI : public CControlUI {
  Q_OBJECT
 public:
  explicit CWndUI(QWidget* parent = nullptr);
  ~CWndUI() override;
  QString GetClass() const override;  // "Wnd"

  // False for nullptr, this control or one of its ancestors. The window
  // stays owned by the caller; a deleted window is simply let go.
  bool Attach(QWidget* window);
  QWidget* Detach();
  QWidget* GetHostedWindow() const { return hosted_; }

  void SetVisible(bool visible) override;
  void SetManager(CPaintManagerUI* manager) override;

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Sync();
  void WatchPaintWindow(QWidget* window);

  QPointer<QWidget> hosted_;
  QPointer<QWidget> watched_;
};

// Bars or a pie of labelled values. Attributes: "view" ("pie" or
// "histogram"), "histpgram" (true: bars), "shadowimage" and
// "shadowimageheight" (a band under the bars), "pillarimage" and
// "pillarimagewidth" (the image of one bar and its width), "showtext" (draw
// the labels), "showhtml" (labels may carry <b>, <i> and <font color=...>),
// "font".
class CChartViewUI : public CControlUI {
  Q_OBJECT
 public:
  enum class View { Histogram, Pie };

  explicit CChartViewUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "ChartView"

  void AddItem(const QString& label, double value);  // negative values count as 0
  void RemoveAllItems();
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  View GetView() const { return view_; }
  bool IsShowText() const { return showText_; }

  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  void PaintStatusImage(QPainter& painter) override;

 private:
  struct Item {
    QString label;
    double value = 0;
  };
  void PaintBars(QPainter& painter);
  void PaintPie(QPainter& painter);
  void PaintLabel(QPainter& painter, const QRect& rect, const QString& label) const;

  std::vector<Item> items_;
  View view_ = View::Histogram;
  QString shadowImage_;
  int shadowImageHeight_ = 0;
  QString pillarImage_;
  int pillarImageWidth_ = 0;
  bool showHtml_ = false;
  bool showText_ = true;
};

}  // namespace orvik::ui
