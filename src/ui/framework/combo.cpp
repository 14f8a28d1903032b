#include "ui/framework/combo.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>

#include "ui/framework/attributes.h"
#include "ui/framework/label.h"

namespace orvik::ui {

namespace {

constexpr int kDefaultDropHeight = 300;  // 96-DPI units

// The pop-up window of a combo. It hands keys and its closing to the combo
// and paints its own frame.
class ComboPopup : public QWidget {
 public:
  explicit ComboPopup(CComboUI* combo)
      : QWidget(combo, Qt::Popup | Qt::FramelessWindowHint), combo_(combo) {
    // A press on the combo that closes the pop-up must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFocusPolicy(Qt::StrongFocus);
  }
  // The combo is going away: no more calls into it.
  void DetachCombo() { combo_ = nullptr; }

  uint32_t bkColor = 0;
  uint32_t borderColor = 0;
  int borderSize = 1;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (combo_ != nullptr) {
      combo_->PopupKeyPress(event);
    } else {
      QWidget::keyPressEvent(event);
    }
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    if (combo_ != nullptr) combo_->PopupHidden();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ColorOrDefault(bkColor, palette().color(QPalette::Base)));
    if (borderSize > 0) {
      const int w = combo_ != nullptr ? std::max(1, combo_->Scale(borderSize)) : borderSize;
      QPen pen(ColorOrDefault(borderColor, palette().color(QPalette::Mid)), w);
      pen.setJoinStyle(Qt::MiterJoin);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      const qreal half = w / 2.0;
      painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
  }

 private:
  CComboUI* combo_;
};

ComboPopup* PopupOf(QWidget* popup) {
  return static_cast<ComboPopup*>(popup);
}

}  // namespace

QRect PlaceDropDown(const QRect& anchor, const QSize& size, const QRect& available) {
  int height = size.height();
  int y = anchor.bottom() + 1;
  if (available.isValid() && y + height > available.bottom() + 1) {
    // Not enough room below: open upwards when there is more room above.
    const int below = available.bottom() + 1 - y;
    const int above = anchor.top() - available.top();
    if (above > below) {
      height = std::min(height, above);
      y = anchor.top() - height;
    } else {
      height = std::max(0, std::min(height, below));
    }
  }
  int x = anchor.left();
  if (available.isValid()) {
    x = std::min(x, available.right() + 1 - size.width());
    x = std::max(x, available.left());
  }
  return QRect(x, y, size.width(), height);
}

CComboUI::CComboUI(QWidget* parent)
    : CContainerUI(parent), popup_(new ComboPopup(this)), rows_(this, this, items_, popup_) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  textAlign_ = Qt::AlignLeft | Qt::AlignVCenter;
}

CComboUI::~CComboUI() {
  PopupOf(popup_)->DetachCombo();
  popup_->hide();
}

QString CComboUI::GetClass() const {
  return QStringLiteral("Combo");
}

QString CComboUI::GetText() const {
  if (CControlUI* selected = rows_.Selected(); selected != nullptr && GetItemIndex(selected) >= 0) {
    return selected->GetText();
  }
  return text_;
}

bool CComboUI::Add(CControlUI* control) {
  return AddAt(control, GetCount());
}

bool CComboUI::AddAt(CControlUI* control, int index) {
  if (!AttachItem(control, index)) return false;
  rows_.Adopt(control);
  if (IsDropDownVisible()) FitPopup();
  return true;
}

bool CComboUI::Remove(CControlUI* control) {
  return RemoveAt(GetItemIndex(control));
}

bool CComboUI::RemoveAt(int index) {
  CControlUI* item = GetItemAt(index);
  if (item == nullptr) return false;
  const bool wasSelected = item == rows_.Selected();
  if (wasSelected) rows_.SetSelected(nullptr);
  if (item == hotRow_) SetHotRow(nullptr);
  if (!CContainerUI::Remove(item)) return false;
  rows_.LayoutRows();
  if (IsDropDownVisible()) FitPopup();
  update();
  if (wasSelected) {
    // The row that took the removed one's place, else the one before it.
    int next = rows_.FindSelectable(index, +1);
    if (next < 0) next = rows_.FindSelectable(index - 1, -1);
    if (next >= 0) {
      rows_.SetSelected(GetItemAt(next));
      Notify(QStringLiteral("itemselect"), static_cast<uintptr_t>(next), index);
    }
  }
  return true;
}

void CComboUI::RemoveAll() {
  CloseDropDown();
  rows_.SetSelected(nullptr);
  SetHotRow(nullptr);
  CContainerUI::RemoveAll();
  rows_.LayoutRows();
  update();
}

int CComboUI::IndexOfItem(const CControlUI* item) const {
  return GetItemIndex(const_cast<CControlUI*>(item));
}

int CComboUI::GetCurSel() const { return rows_.SelectedIndex(); }

bool CComboUI::SelectItem(int index, bool takeFocus, bool notify) {
  const int old = GetCurSel();
  if (!rows_.SelectAt(index)) return false;
  update();
  if (takeFocus) setFocus(Qt::OtherFocusReason);
  const int now = GetCurSel();
  if (notify && now != old) {
    Notify(QStringLiteral("itemselect"), static_cast<uintptr_t>(static_cast<intptr_t>(now)), old);
  }
  return true;
}

bool CComboUI::IsDropDownVisible() const {
  return popup_->isVisible();
}

bool CComboUI::ShowDropDown() {
  if (!isEnabled()) return false;
  if (IsDropDownVisible()) return true;
  bool anyVisible = false;
  for (CControlUI* item : items_) anyVisible = anyVisible || item->IsVisible();
  if (!anyVisible) return false;
  FitPopup();
  popup_->show();
  popup_->setFocus(Qt::PopupFocusReason);
  FitPopup();  // the scroll bar now knows whether it is needed
  SetHotRow(rows_.Selected());
  rows_.EnsureVisible(rows_.Selected());
  update();
  return true;
}

void CComboUI::CloseDropDown() {
  if (IsDropDownVisible()) popup_->hide();
}

void CComboUI::PopupHidden() {
  SetHotRow(nullptr);
  update();
}

void CComboUI::FitPopup() {
  ComboPopup* popup = PopupOf(popup_);
  const int border = popup->borderSize > 0 ? std::max(1, Scale(popup->borderSize)) : 0;
  const int maxRows = Scale(dropBoxSize_.height() > 0 ? dropBoxSize_.height() : kDefaultDropHeight);
  const QSize size(dropBoxSize_.width() > 0 ? Scale(dropBoxSize_.width()) : width(),
                   std::min(rows_.ContentHeight(), maxRows) + 2 * border);
  const QRect anchor(mapToGlobal(QPoint(0, 0)), this->size());
  const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect();
  popup_->setGeometry(PlaceDropDown(anchor, size, available));
  rows_.Area()->setGeometry(popup_->rect().adjusted(border, border, -border, -border));
  rows_.LayoutRows();
}

void CComboUI::SetHotRow(CControlUI* row) {
  if (hotRow_ == row) return;
  if (auto* old = dynamic_cast<IListItemUI*>(hotRow_.data())) old->SetHotState(false);
  hotRow_ = row;
  if (auto* now = dynamic_cast<IListItemUI*>(row)) now->SetHotState(true);
}

void CComboUI::StepSelection(int step) {
  const int count = GetCount();
  const int cur = GetCurSel();
  const int from = cur < 0 ? (step > 0 ? 0 : count - 1) : cur + step;
  const int target = rows_.FindSelectable(from, step);
  if (target >= 0) SelectItem(target, false, true);
}

void CComboUI::OnItemPress(CControlUI*, Qt::MouseButton) {}

void CComboUI::OnItemRelease(CControlUI* item) {
  const int index = GetItemIndex(item);
  if (index < 0) return;
  CloseDropDown();
  setFocus(Qt::PopupFocusReason);
  SelectItem(index, false, true);
}

void CComboUI::OnItemDoubleClick(CControlUI*) {}

void CComboUI::OnItemHover(CControlUI* item, bool hot) {
  if (hot) SetHotRow(item);
}

void CComboUI::PopupKeyPress(QKeyEvent* event) {
  const int count = GetCount();
  const int hot = hotRow_ != nullptr ? GetItemIndex(hotRow_) : -1;
  int target = -1;
  switch (event->key()) {
    case Qt::Key_Up:
      if (event->modifiers() & Qt::AltModifier) {
        CloseDropDown();
        return;
      }
      target = rows_.FindSelectable(hot < 0 ? count - 1 : hot - 1, -1);
      break;
    case Qt::Key_Down:
      target = rows_.FindSelectable(hot < 0 ? 0 : hot + 1, +1);
      break;
    case Qt::Key_Home:
      target = rows_.FindSelectable(0, +1);
      break;
    case Qt::Key_End:
      target = rows_.FindSelectable(count - 1, -1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (hot >= 0) {
        OnItemRelease(hotRow_);
      } else {
        CloseDropDown();
      }
      return;
    case Qt::Key_Escape:
    case Qt::Key_F4:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      CloseDropDown();
      return;
    default:
      event->ignore();
      return;
  }
  event->accept();
  if (target >= 0) {
    SetHotRow(GetItemAt(target));
    rows_.EnsureVisible(GetItemAt(target));
  }
}

void CComboUI::childEvent(QChildEvent* event) {
  // The pop-up's column tells when a row really goes (CListBodyUI).
  if (event->type() == QEvent::ChildRemoved) {
    CControlUI::childEvent(event);
    return;
  }
  CContainerUI::childEvent(event);
}

void CComboUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    CContainerUI::mousePressEvent(event);
    return;
  }
  event->accept();
  setFocus(Qt::MouseFocusReason);
  if (IsDropDownVisible()) {
    CloseDropDown();
  } else {
    ShowDropDown();
  }
}

void CComboUI::keyPressEvent(QKeyEvent* event) {
  if (!isEnabled()) {
    CContainerUI::keyPressEvent(event);
    return;
  }
  const int count = GetCount();
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      StepSelection(-1);
      break;
    case Qt::Key_Down:
      if (event->modifiers() & Qt::AltModifier) {
        ShowDropDown();
      } else {
        StepSelection(+1);
      }
      break;
    case Qt::Key_Right:
      StepSelection(+1);
      break;
    case Qt::Key_Home: {
      const int target = rows_.FindSelectable(0, +1);
      if (target >= 0) SelectItem(target, false, true);
      break;
    }
    case Qt::Key_End: {
      const int target = rows_.FindSelectable(count - 1, -1);
      if (target >= 0) SelectItem(target, false, true);
      break;
    }
    case Qt::Key_F4:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ShowDropDown();
      break;
    default:
      CContainerUI::keyPressEvent(event);
      return;
  }
  event->accept();
}

void CComboUI::enterEvent(QEnterEvent* event) {
  hot_ = isEnabled();
  update();
  CContainerUI::enterEvent(event);
}

void CComboUI::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  CContainerUI::leaveEvent(event);
}

void CComboUI::focusInEvent(QFocusEvent* event) {
  update();
  CContainerUI::focusInEvent(event);
}

void CComboUI::focusOutEvent(QFocusEvent* event) {
  update();
  CContainerUI::focusOutEvent(event);
}

void CComboUI::SetTextPadding(const QMargins& padding) {
  textPadding_ = padding;
  update();
}
void CComboUI::SetNormalImage(const QString& image) {
  normalImage_ = image;
  update();
}
void CComboUI::SetHotImage(const QString& image) {
  hotImage_ = image;
  update();
}
void CComboUI::SetPushedImage(const QString& image) {
  pushedImage_ = image;
  update();
}
void CComboUI::SetFocusedImage(const QString& image) {
  focusedImage_ = image;
  update();
}
void CComboUI::SetDisabledImage(const QString& image) {
  disabledImage_ = image;
  update();
}
void CComboUI::SetDisabledTextColor(uint32_t argb) {
  disabledTextColor_ = argb;
  update();
}

void CComboUI::SetAttribute(const QString& name, const QString& value) {
  if (SetListInfoAttribute(info_, name, value)) {
    rows_.LayoutRows();
    return;
  }
  if (name == QLatin1String("dropboxsize")) {
    if (auto s = ParseSize(value)) SetDropBoxSize(*s);
  } else if (name == QLatin1String("dropbox")) {
    ComboPopup* popup = PopupOf(popup_);
    for (const auto& [key, v] : ParseAttributeList(value)) {
      if (key == QLatin1String("bkcolor")) {
        popup->bkColor = ParseColor(v).value_or(popup->bkColor);
      } else if (key == QLatin1String("bordercolor")) {
        popup->borderColor = ParseColor(v).value_or(popup->borderColor);
      } else if (key == QLatin1String("bordersize")) {
        popup->borderSize = std::max(0, ParseInt(v).value_or(popup->borderSize));
      }
    }
  } else if (name == QLatin1String("textpadding")) {
    if (auto m = ParseMargins(value)) SetTextPadding(*m);
  } else if (name == QLatin1String("normalimage")) {
    SetNormalImage(value);
  } else if (name == QLatin1String("hotimage")) {
    SetHotImage(value);
  } else if (name == QLatin1String("pushedimage")) {
    SetPushedImage(value);
  } else if (name == QLatin1String("focusedimage")) {
    SetFocusedImage(value);
  } else if (name == QLatin1String("disabledimage")) {
    SetDisabledImage(value);
  } else if (name == QLatin1String("disabledtextcolor")) {
    if (auto c = ParseColor(value)) SetDisabledTextColor(*c);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

// The rows live in the pop-up; the face itself has nothing to lay out.
void CComboUI::DoLayout() {
  if (IsDropDownVisible()) FitPopup();
}

void CComboUI::PaintStatusImage(QPainter& painter) {
  const QRect r = rect();
  const bool pushed = IsDropDownVisible();
  if (!normalImage_.isEmpty() || !hotImage_.isEmpty() || !pushedImage_.isEmpty()) {
    if (!isEnabled() && !disabledImage_.isEmpty() && DrawImage(painter, disabledImage_, r)) return;
    if (isEnabled() && pushed && !pushedImage_.isEmpty() && DrawImage(painter, pushedImage_, r)) {
      return;
    }
    if (isEnabled() && hot_ && !hotImage_.isEmpty() && DrawImage(painter, hotImage_, r)) return;
    if (hasFocus() && !focusedImage_.isEmpty() && DrawImage(painter, focusedImage_, r)) return;
    DrawImage(painter, normalImage_, r);
    return;
  }
  // Drawn look: a wash while hot or open, and a chevron at the right.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (isEnabled() && (hot_ || pushed)) painter.fillRect(r, QColor(255, 255, 255, pushed ? 24 : 36));
  QColor ink = ColorOrDefault(textColor_, palette().color(QPalette::WindowText));
  if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.45f);
  const qreal side = Scale(8);
  const QPointF centre(r.right() - Scale(6) - side / 2, r.center().y() + 0.5);
  QPainterPath chevron;
  chevron.moveTo(centre.x() - side / 2, centre.y() - side / 4);
  chevron.lineTo(centre.x(), centre.y() + side / 4);
  chevron.lineTo(centre.x() + side / 2, centre.y() - side / 4);
  painter.setPen(
      QPen(ink, std::max(1.0, Scale(2) / 1.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chevron);
  if (hasFocus()) {
    QColor frame = ink;
    frame.setAlpha(120);
    painter.setPen(QPen(frame, 1, Qt::DotLine));
    painter.drawRect(QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5));
  }
  painter.restore();
}

void CComboUI::PaintText(QPainter& painter) {
  const QString text = GetText();
  if (text.isEmpty()) return;
  QMargins pad(Scale(textPadding_.left()), Scale(textPadding_.top()), Scale(textPadding_.right()),
               Scale(textPadding_.bottom()));
  if (normalImage_.isEmpty()) pad.setRight(pad.right() + Scale(16));  // the chevron
  const QRect r = rect().marginsRemoved(pad);
  if (r.isEmpty()) return;
  painter.save();
  const QFont font = GetControlFont();
  painter.setFont(font);
  uint32_t color = textColor_;
  if (!isEnabled() && disabledTextColor_ != 0) color = disabledTextColor_;
  QColor pen = ColorOrDefault(color, palette().color(QPalette::WindowText));
  if (!isEnabled() && disabledTextColor_ == 0) pen.setAlphaF(pen.alphaF() * 0.45f);
  painter.setPen(pen);
  painter.setClipRect(r);
  painter.drawText(r, static_cast<int>(textAlign_) | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
  painter.restore();
}

}  // namespace orvik::ui
