#include "ui/controls/wnd_host.h"

#include <QEvent>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <array>

#include "ui/framework/attributes.h"
#include "ui/framework/label.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

// ---- CWndUI ----

CWndUI::CWndUI(QWidget* parent) : CControlUI(parent) {}

CWndUI::~CWndUI() {
  if (watched_) watched_->removeEventFilter(this);
}

QString CWndUI::GetClass() const {
  return QStringLiteral("Wnd");
}

bool CWndUI::Attach(QWidget* window) {
  if (window == nullptr || window == this || window->isAncestorOf(this)) return false;
  hosted_ = window;
  hosted_->setAttribute(Qt::WA_ShowWithoutActivating);
  Sync();
  return true;
}

QWidget* CWndUI::Detach() {
  QWidget* window = hosted_;
  hosted_ = nullptr;
  return window;
}

void CWndUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  Sync();
}

void CWndUI::SetManager(CPaintManagerUI* manager) {
  CControlUI::SetManager(manager);
  WatchPaintWindow(manager != nullptr ? manager->GetPaintWindow() : nullptr);
  Sync();
}

// A top-level hosted window must follow the paint window when that moves.
void CWndUI::WatchPaintWindow(QWidget* window) {
  if (watched_ == window) return;
  if (watched_) watched_->removeEventFilter(this);
  watched_ = window;
  if (watched_) watched_->installEventFilter(this);
}

bool CWndUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Move) Sync();
  return CControlUI::eventFilter(watched, event);
}

void CWndUI::moveEvent(QMoveEvent* event) {
  CControlUI::moveEvent(event);
  Sync();
}

void CWndUI::resizeEvent(QResizeEvent* event) {
  CControlUI::resizeEvent(event);
  Sync();
}

void CWndUI::showEvent(QShowEvent* event) {
  CControlUI::showEvent(event);
  Sync();
}

void CWndUI::hideEvent(QHideEvent* event) {
  CControlUI::hideEvent(event);
  Sync();
}

void CWndUI::Sync() {
  if (!hosted_ || GetManager() == nullptr) return;
  const QPoint global = mapToGlobal(QPoint(0, 0));
  QWidget* parent = hosted_->isWindow() ? nullptr : hosted_->parentWidget();
  const QPoint topLeft = parent != nullptr ? parent->mapFromGlobal(global) : global;
  hosted_->setGeometry(QRect(topLeft, size()));
  hosted_->setVisible(isVisible());
}

// ---- CChartViewUI ----

CChartViewUI::CChartViewUI(QWidget* parent) : CControlUI(parent) {}

QString CChartViewUI::GetClass() const {
  return QStringLiteral("ChartView");
}

void CChartViewUI::AddItem(const QString& label, double value) {
  items_.push_back({label, value > 0 ? value : 0});
  update();
}

void CChartViewUI::RemoveAllItems() {
  items_.clear();
  update();
}

void CChartViewUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("view")) {
    view_ = value.trimmed().compare(QLatin1String("pie"), Qt::CaseInsensitive) == 0 ? View::Pie
                                                                                    : View::Histogram;
  } else if (name == QLatin1String("histpgram")) {
    view_ = ParseBool(value, true) ? View::Histogram : View::Pie;
  } else if (name == QLatin1String("shadowimage")) {
    shadowImage_ = value;
  } else if (name == QLatin1String("shadowimageheight")) {
    shadowImageHeight_ = std::max(0, ParseInt(value).value_or(0));
  } else if (name == QLatin1String("pillarimage")) {
    pillarImage_ = value;
  } else if (name == QLatin1String("pillarimagewidth")) {
    pillarImageWidth_ = std::max(0, ParseInt(value).value_or(0));
  } else if (name == QLatin1String("showhtml")) {
    showHtml_ = ParseBool(value);
  } else if (name == QLatin1String("showtext")) {
    showText_ = ParseBool(value, true);
  } else {
    CControlUI::SetAttribute(name, value);
    return;
  }
  update();
}

void CChartViewUI::PaintStatusImage(QPainter& painter) {
  if (items_.empty() || width() <= 0 || height() <= 0) return;
  if (view_ == View::Pie) {
    PaintPie(painter);
  } else {
    PaintBars(painter);
  }
}

void CChartViewUI::PaintLabel(QPainter& painter, const QRect& rect, const QString& label) const {
  if (!showText_ || label.isEmpty()) return;
  painter.save();
  painter.setFont(GetControlFont());
  const QColor colour = ColorOrDefault(textColor_, palette().color(QPalette::WindowText));
  if (showHtml_) {
    QTextDocument doc;
    doc.setDefaultFont(painter.font());
    doc.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(colour.name()));
    doc.setHtml(QStringLiteral("<body><center>%1</center></body>").arg(label));
    doc.setTextWidth(rect.width());
    painter.translate(rect.topLeft());
    doc.drawContents(&painter, QRectF(0, 0, rect.width(), rect.height()));
  } else {
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, label);
  }
  painter.restore();
}

void CChartViewUI::PaintBars(QPainter& painter) {
  const int textHeight = showText_ ? painter.fontMetrics().height() + Scale(4) : 0;
  const int shadow = shadowImage_.isEmpty() ? 0 : Scale(shadowImageHeight_);
  const int chartBottom = height() - textHeight - shadow;
  if (chartBottom <= 0) return;
  double top = 0;
  for (const Item& item : items_) top = std::max(top, item.value);
  const int slot = width() / static_cast<int>(items_.size());
  if (slot <= 0) return;
  const int barWidth = pillarImageWidth_ > 0 ? std::min(slot, Scale(pillarImageWidth_)) : slot * 3 / 5;
  if (shadow > 0) DrawImage(painter, shadowImage_, QRect(0, chartBottom, width(), shadow));
  for (size_t i = 0; i < items_.size(); ++i) {
    const int x = static_cast<int>(i) * slot;
    const int barHeight = top > 0 ? static_cast<int>(items_[i].value / top * chartBottom + 0.5) : 0;
    const QRect bar(x + (slot - barWidth) / 2, chartBottom - barHeight, barWidth, barHeight);
    if (!bar.isEmpty() && (pillarImage_.isEmpty() || !DrawImage(painter, pillarImage_, bar))) {
      painter.fillRect(bar, palette().color(QPalette::Highlight));
    }
    PaintLabel(painter, QRect(x, height() - textHeight, slot, textHeight), items_[i].label);
  }
}

void CChartViewUI::PaintPie(QPainter& painter) {
  double total = 0;
  for (const Item& item : items_) total += item.value;
  if (total <= 0) return;
  static constexpr std::array<QRgb, 6> kSlices = {0xFF2C6BED, 0xFFE8A33D, 0xFF3DBE8B,
                                                  0xFFC4314B, 0xFF8B5CF6, 0xFF5BC0DE};
  // With labels the disc moves right, clear of the legend column.
  const int legend = showText_ ? width() / 4 : 0;
  const int side = std::min(width() - legend, height());
  if (side <= 0) return;
  const QRectF disc(legend + (width() - legend - side) / 2.0, (height() - side) / 2.0, side, side);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  int start = 90 * 16;  // from twelve o'clock, clockwise
  for (size_t i = 0; i < items_.size(); ++i) {
    const int span = -static_cast<int>(items_[i].value / total * 360.0 * 16.0 + 0.5);
    painter.setBrush(QColor::fromRgba(kSlices[i % kSlices.size()]));
    painter.drawPie(disc, start, span);
    start += span;
  }
  painter.restore();
  if (!showText_) return;
  const int line = painter.fontMetrics().height();
  for (size_t i = 0; i < items_.size(); ++i) {
    PaintLabel(painter, QRect(0, static_cast<int>(i) * line, legend, line), items_[i].label);
  }
}

}  // namespace orvik::ui
