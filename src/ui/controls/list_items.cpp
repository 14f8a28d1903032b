#include "ui/controls/list_items.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "ui/framework/dialog_builder.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

// ---- CComboEditContainerElementUI ----

CComboEditContainerElementUI::CComboEditContainerElementUI(QWidget* parent)
    : CListContainerElementUI(parent) {
  setFocusPolicy(Qt::ClickFocus);
}

QString CComboEditContainerElementUI::GetClass() const {
  return QStringLiteral("ComboEditContainerElement");
}

void CComboEditContainerElementUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("normalimage") || name == QLatin1String("hotimage") ||
      name == QLatin1String("selectedimage")) {
    return;
  }
  CListContainerElementUI::SetAttribute(name, value);
}

void CComboEditContainerElementUI::DoInit() {
  CListContainerElementUI::DoInit();
  RemoveAll();
  CPaintManagerUI* manager = GetManager();
  if (manager != nullptr) {
    CDialogBuilder builder;
    // A missing or broken item layout leaves the row empty; the builder
    // reports it.
    (void)builder.Create(QString::fromLatin1(kItemLayout), manager, manager->GetCreateControlCallback(),
                         this);
    text1_ = qobject_cast<CLabelUI*>(manager->FindSubControlByName(this, QStringLiteral("text1")));
    text2_ = qobject_cast<CLabelUI*>(manager->FindSubControlByName(this, QStringLiteral("text2")));
    delayEdit_ = qobject_cast<CEditUI*>(manager->FindSubControlByName(this, QStringLiteral("delay_edit")));
  }
}

void CComboEditContainerElementUI::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    event->accept();
    QPointer<CComboEditContainerElementUI> self(this);
    if (IListOwnerUI* owner = GetOwner()) owner->OnItemDoubleClick(this);
    if (self) Notify(QStringLiteral("return"));
    return;
  }
  CListContainerElementUI::keyPressEvent(event);
}

void CComboEditContainerElementUI::mousePressEvent(QMouseEvent* event) {
  IListOwnerUI* owner = GetOwner();
  if (owner == nullptr || !isEnabled() || event->button() != Qt::LeftButton) {
    CListContainerElementUI::mousePressEvent(event);
    return;
  }
  if ((event->modifiers() & Qt::ControlModifier) != 0) {
    // Ctrl adds the row to the selection or takes it out, leaving the others.
    event->accept();
    SetSelectedState(!IsSelected());
    return;
  }
  // A plain press selects this row alone: rows picked with Ctrl let go.
  if (QWidget* column = parentWidget()) {
    for (QObject* child : column->children()) {
      auto* row = qobject_cast<CComboEditContainerElementUI*>(child);
      if (row != nullptr && row != this) row->SetSelectedState(false);
    }
  }
  CListContainerElementUI::mousePressEvent(event);
}

// ---- CCloudShareListItemUI ----

CCloudShareListItemUI::CCloudShareListItemUI(QWidget* parent) : CListContainerElementUI(parent) {}

QString CCloudShareListItemUI::GetClass() const {
  return QStringLiteral("CloudShareListItemUI");
}

void CCloudShareListItemUI::PaintBorder(QPainter& painter) {
  CListContainerElementUI::PaintBorder(painter);
  if (!IsHot() || IsSelected()) return;
  PaintRowFrame(painter, rect(), ColorOrDefault(borderColor_, palette().color(QPalette::Highlight)));
}

void PaintRowFrame(QPainter& painter, const QRect& rect, const QColor& colour) {
  painter.save();
  painter.setPen(QPen(colour, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

}  // namespace orvik::ui
