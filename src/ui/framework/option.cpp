#include "ui/framework/option.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <vector>

#include "ui/framework/attributes.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

COptionUI::COptionUI(QWidget* parent) : CButtonUI(parent) {}

QString COptionUI::GetClass() const {
  return QStringLiteral("Option");
}

// The registry of the paint manager holds QPointers, so a deleted option
// drops out by itself; only a change of group or window needs telling it.
void COptionUI::JoinGroup() {
  if (manager_ != nullptr && !group_.isEmpty()) (void)manager_->AddOptionGroup(group_, this);
}

void COptionUI::LeaveGroup() {
  if (manager_ != nullptr && !group_.isEmpty()) manager_->RemoveOptionGroup(group_, this);
}

void COptionUI::SetManager(CPaintManagerUI* manager) {
  if (manager != manager_) {
    LeaveGroup();
    CButtonUI::SetManager(manager);
    JoinGroup();
  } else {
    CButtonUI::SetManager(manager);
  }
}

void COptionUI::SetGroup(const QString& group) {
  if (group == group_) return;
  LeaveGroup();
  group_ = group;
  JoinGroup();
  update();
}

const QWidget* COptionUI::GetGroupScope() const {
  const QWidget* top = this;
  for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (const auto* container = qobject_cast<const CContainerUI*>(w);
        container != nullptr && container->IsOptionGroupScope()) {
      return container;
    }
    top = w;
  }
  return top;
}

// The manager knows every member of the group in the window; only those of
// this option's scope are cleared.
void COptionUI::ClearOthersInGroup() {
  if (manager_ == nullptr || group_.isEmpty()) return;
  const QWidget* scope = GetGroupScope();
  const std::vector<CControlUI*> members = manager_->GetOptionGroup(group_);
  for (CControlUI* member : members) {
    auto* option = qobject_cast<COptionUI*>(member);
    if (option != nullptr && option != this && option->GetGroupScope() == scope) {
      option->Selected(false, false);
    }
  }
}

void COptionUI::Selected(bool selected, bool notify) {
  if (selected_ == selected) return;
  selected_ = selected;
  SetState(UISTATE_SELECTED, selected);
  if (selected && !group_.isEmpty()) ClearOthersInGroup();
  update();
  // A group reports only the option that became selected.
  if (notify && (group_.isEmpty() || selected)) {
    Notify(QStringLiteral("selectchanged"), selected ? 1u : 0u);
  }
}

bool COptionUI::Activate() {
  if (!isEnabled() || !IsVisible()) return false;
  QPointer<COptionUI> self(this);
  Notify(QStringLiteral("click"));
  if (!self) return true;
  if (!group_.isEmpty()) {
    Selected(true, true);
  } else {
    Selected(!selected_, true);
  }
  if (self && selected_) SelectBoundTab();
  return true;
}

void COptionUI::SetSelectedImage(const QString& image) {
  selectedImage_ = image;
  update();
}
void COptionUI::SetSelectedHotImage(const QString& image) {
  selectedHotImage_ = image;
  update();
}
void COptionUI::SetSelectedTextColor(uint32_t argb) {
  selectedTextColor_ = argb;
  update();
}
void COptionUI::SetSelectedBkColor(uint32_t argb) {
  selectedBkColor_ = argb;
  update();
}

void COptionUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("group")) {
    SetGroup(value.trimmed());
  } else if (name == QLatin1String("selected")) {
    Selected(ParseBool(value), false);
  } else if (name == QLatin1String("selectedimage")) {
    SetSelectedImage(value);
  } else if (name == QLatin1String("selectedhotimage")) {
    SetSelectedHotImage(value);
  } else if (name == QLatin1String("selectedtextcolor")) {
    SetSelectedTextColor(ParseColor(value).value_or(selectedTextColor_));
  } else if (name == QLatin1String("selectedbkcolor")) {
    SetSelectedBkColor(ParseColor(value).value_or(selectedBkColor_));
  } else if (name == QLatin1String("align")) {
    alignFromLayout_ = true;
    CButtonUI::SetAttribute(name, value);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void COptionUI::PaintBkColor(QPainter& painter) {
  if (selected_ && selectedBkColor_ != 0) {
    FillShape(painter, QColor::fromRgba(selectedBkColor_));
    return;
  }
  CButtonUI::PaintBkColor(painter);
}

bool COptionUI::DrawsIndicator() const {
  return !HasStatusImages() && selectedImage_.isEmpty() && selectedHotImage_.isEmpty() &&
         selectedBkColor_ == 0;
}

void COptionUI::PaintStatusImage(QPainter& painter) {
  if (DrawsIndicator()) {
    PaintDefaultShading(painter);
    PaintIndicator(painter);
    return;
  }
  if (selected_) {
    const QRect r = rect();
    if (isEnabled() && IsHot() && !selectedHotImage_.isEmpty() &&
        DrawImage(painter, selectedHotImage_, r)) {
      return;
    }
    if (!selectedImage_.isEmpty() && DrawImage(painter, selectedImage_, r)) return;
  }
  CButtonUI::PaintStatusImage(painter);
}

void COptionUI::PaintIndicator(QPainter& painter) {
  const int side = IndicatorSide();
  if (side <= 2) return;
  const QRectF box(Scale(2), (height() - side) / 2.0, side, side);
  QColor ink = ColorOrDefault(NormalTextColor(), palette().color(QPalette::WindowText));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ink, qMax(1, Scale(1))));
  painter.setBrush(Qt::NoBrush);
  if (!group_.isEmpty()) {
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    if (selected_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ink);
      const qreal inset = side * 0.28;
      painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    }
  } else {
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    if (selected_) {
      QPainterPath tick;
      tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
      tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
      tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.28);
      painter.setPen(QPen(ink, qMax(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.drawPath(tick);
    }
  }
  painter.restore();
}

int COptionUI::IndicatorSide() const {
  return qMin(Scale(14), height() - 2);
}

QRect COptionUI::TextRect() const {
  QRect r = CButtonUI::TextRect();
  if (DrawsIndicator()) r.setLeft(r.left() + Scale(2) + IndicatorSide() + Scale(6));
  return r;
}

void COptionUI::PaintText(QPainter& painter) {
  // Beside a drawn indicator the text starts at the indicator, unless the
  // layout placed it otherwise; with images (tabs) it stays centred.
  if (!DrawsIndicator() || alignFromLayout_) {
    CButtonUI::PaintText(painter);
    return;
  }
  const Qt::Alignment saved = textAlign_;
  textAlign_ = Qt::AlignLeft | (saved & Qt::AlignVertical_Mask);
  CButtonUI::PaintText(painter);
  textAlign_ = saved;
}

uint32_t COptionUI::StateTextColor() const {
  if (isEnabled() && selected_ && selectedTextColor_ != 0) return selectedTextColor_;
  return CButtonUI::StateTextColor();
}

CCheckBoxUI::CCheckBoxUI(QWidget* parent) : COptionUI(parent) {}

QString CCheckBoxUI::GetClass() const {
  return QStringLiteral("CheckBox");
}

}  // namespace orvik::ui
