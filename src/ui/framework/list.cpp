#include "ui/framework/list.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "ui/framework/attributes.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

bool SetListInfoAttribute(TListInfoUI& info, const QString& name, const QString& value) {
  const QString key = name.toLower();
  if (!key.startsWith(QLatin1String("item"))) return false;
  auto color = [&value](uint32_t& field) { field = ParseColor(value).value_or(field); };
  if (key == QLatin1String("itemfont")) {
    info.font = ParseInt(value).value_or(info.font);
  } else if (key == QLatin1String("itemalign")) {
    auto [align, wrap] = ParseAlign(value);
    (void)wrap;
    info.align = align;
    info.hasAlign = true;
  } else if (key == QLatin1String("itemtextpadding")) {
    info.textPadding = ParseMargins(value).value_or(info.textPadding);
  } else if (key == QLatin1String("itemheight")) {
    info.itemHeight = std::max(1, ParseInt(value).value_or(info.itemHeight));
  } else if (key == QLatin1String("itemtextcolor")) {
    color(info.textColor);
  } else if (key == QLatin1String("itembkcolor")) {
    color(info.bkColor);
  } else if (key == QLatin1String("itembkimage")) {
    info.bkImage = value;
  } else if (key == QLatin1String("itemselectedtextcolor")) {
    color(info.selectedTextColor);
  } else if (key == QLatin1String("itemselectedbkcolor")) {
    color(info.selectedBkColor);
  } else if (key == QLatin1String("itemselectedimage")) {
    info.selectedImage = value;
  } else if (key == QLatin1String("itemhottextcolor")) {
    color(info.hotTextColor);
  } else if (key == QLatin1String("itemhotbkcolor")) {
    color(info.hotBkColor);
  } else if (key == QLatin1String("itemhotimage")) {
    info.hotImage = value;
  } else if (key == QLatin1String("itemdisabledtextcolor")) {
    color(info.disabledTextColor);
  } else if (key == QLatin1String("itemdisabledbkcolor")) {
    color(info.disabledBkColor);
  } else if (key == QLatin1String("itemdisabledimage")) {
    info.disabledImage = value;
  } else if (key == QLatin1String("itemlinecolor")) {
    color(info.lineColor);
  } else {
    return false;
  }
  return true;
}

namespace {

const TListInfoUI& DefaultListInfo() {
  static const TListInfoUI info;
  return info;
}

void DrawBottomLine(QPainter& painter, const QRect& r, uint32_t color) {
  if (color == 0) return;
  painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor::fromRgba(color));
}

}  // namespace

// ------------------------------------------------------------- IListItemUI

int IListItemUI::GetIndex() const {
  const IListOwnerUI* owner = GetOwner();
  if (owner == nullptr) return -1;
  return owner->IndexOfItem(dynamic_cast<const CControlUI*>(this));
}

IListItemUI::Background IListItemUI::ChooseBackground(const TListInfoUI& info, uint32_t ownBkColor,
                                                      bool enabled, const QPalette& palette) const {
  Background bg;
  bg.color = ownBkColor != 0 ? ownBkColor : info.bkColor;
  bg.image = info.bkImage;
  if (!enabled) {
    if (info.disabledBkColor != 0) bg.color = info.disabledBkColor;
    if (!info.disabledImage.isEmpty()) bg.image = info.disabledImage;
    return bg;
  }
  if (selected_) {
    if (info.selectedBkColor != 0 || !info.selectedImage.isEmpty()) {
      if (info.selectedBkColor != 0) bg.color = info.selectedBkColor;
      if (!info.selectedImage.isEmpty()) bg.image = info.selectedImage;
    } else {
      QColor c = palette.color(QPalette::Highlight);
      c.setAlpha(170);
      bg.color = c.rgba();
    }
    return bg;
  }
  if (hot_) {
    if (info.hotBkColor != 0 || !info.hotImage.isEmpty()) {
      if (info.hotBkColor != 0) bg.color = info.hotBkColor;
      if (!info.hotImage.isEmpty()) bg.image = info.hotImage;
    } else {
      QColor c = palette.color(QPalette::Highlight);
      c.setAlpha(70);
      bg.color = c.rgba();
    }
  }
  return bg;
}

uint32_t IListItemUI::ChooseTextColor(const TListInfoUI& info, uint32_t ownTextColor,
                                      bool enabled) const {
  const uint32_t normal = ownTextColor != 0 ? ownTextColor : info.textColor;
  if (!enabled) return info.disabledTextColor != 0 ? info.disabledTextColor : normal;
  if (selected_ && info.selectedTextColor != 0) return info.selectedTextColor;
  if (hot_ && info.hotTextColor != 0) return info.hotTextColor;
  return normal;
}

// ------------------------------------------------------------- CListBodyUI

CListBodyUI::CListBodyUI(Host* host, QWidget* parent) : CContainerUI(parent), host_(host) {}

void CListBodyUI::DoLayout() {
  if (host_ != nullptr) host_->LayoutRows();
}

bool CListBodyUI::event(QEvent* event) {
  if (event->type() == QEvent::ChildRemoved && host_ != nullptr) {
    host_->RowGone(static_cast<QChildEvent*>(event)->child());
  }
  return CContainerUI::event(event);
}

// --------------------------------------------------------------- CListRows

namespace {

// Lays the rows out again when the viewport's width changes (a scroll bar
// came or went).
class ViewportWatcher : public QObject {
 public:
  ViewportWatcher(CListRows* rows, QObject* parent) : QObject(parent), rows_(rows) {}
  void Detach() { rows_ = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && rows_ != nullptr) rows_->LayoutRows();
    return QObject::eventFilter(watched, event);
  }

 private:
  CListRows* rows_;
};

}  // namespace

CListRows::CListRows(CContainerUI* owner, IListOwnerUI* listOwner, std::vector<CControlUI*>& items,
                     QWidget* areaParent)
    : owner_(owner),
      listOwner_(listOwner),
      items_(items),
      area_(new QScrollArea(areaParent)),
      body_(new CListBodyUI(this, nullptr)),
      viewportWatcher_(new ViewportWatcher(this, area_)) {
  area_->setFrameShape(QFrame::NoFrame);
  area_->setWidgetResizable(false);
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setFocusPolicy(Qt::NoFocus);
  area_->setAutoFillBackground(false);
  area_->viewport()->setAutoFillBackground(false);
  area_->setWidget(body_);
  body_->setAutoFillBackground(false);
  area_->viewport()->installEventFilter(viewportWatcher_);
}

CListRows::~CListRows() {
  body_->DetachHost();
  static_cast<ViewportWatcher*>(viewportWatcher_)->Detach();
}

// The rows are laid out from the event loop (the owner's layout request),
// so filling a list with thousands of rows lays it out once, not per row.
void CListRows::Adopt(CControlUI* item) {
  if (item->parentWidget() != body_) item->setParent(body_);
  item->SetVisible(item->IsVisible());  // re-applies its own flag under the new parent
  owner_->NeedUpdate();
}

void CListRows::RowGone(QObject* row) {
  auto it = std::find(items_.begin(), items_.end(), row);
  if (it == items_.end()) return;
  items_.erase(it);
  owner_->NeedUpdate();
}

int CListRows::ContentHeight() const {
  int total = owner_->Scale(inset_.top()) + owner_->Scale(inset_.bottom());
  bool first = true;
  const TListInfoUI& info = listOwner_->GetListInfo();
  for (CControlUI* item : items_) {
    if (!item->IsVisible()) continue;
    if (!first) total += owner_->Scale(spacing_);
    first = false;
    const QMargins p = item->GetPadding();
    const int h = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : info.itemHeight;
    total += owner_->Scale(h + p.top() + p.bottom());
  }
  return total;
}

void CListRows::LayoutRows() {
  if (laying_) return;
  laying_ = true;
  const int width = area_->viewport()->width();
  const int height = ContentHeight();
  if (body_->size() != QSize(width, height)) body_->resize(width, height);
  const TListInfoUI& info = listOwner_->GetListInfo();
  int y = owner_->Scale(inset_.top());
  const int left = owner_->Scale(inset_.left());
  const int right = owner_->Scale(inset_.right());
  bool first = true;
  for (CControlUI* item : items_) {
    if (!item->IsVisible()) continue;
    if (!first) y += owner_->Scale(spacing_);
    first = false;
    const QMargins p = item->GetPadding();
    const int h =
        owner_->Scale(item->GetFixedHeight() > 0 ? item->GetFixedHeight() : info.itemHeight);
    y += owner_->Scale(p.top());
    const int x = left + owner_->Scale(p.left());
    const int w = std::max(0, width - x - right - owner_->Scale(p.right()));
    item->SetPos(QRect(x, y, w, h));
    y += h + owner_->Scale(p.bottom());
  }
  laying_ = false;
}

void CListRows::EnsureVisible(CControlUI* item) {
  if (item == nullptr || !item->IsVisible()) return;
  LayoutRows();
  area_->ensureWidgetVisible(item, 0, 0);
}

void CListRows::SetSelected(CControlUI* item) {
  if (selected_ == item) return;
  if (auto* old = dynamic_cast<IListItemUI*>(selected_.data())) old->SetSelectedState(false);
  selected_ = item;
  if (auto* now = dynamic_cast<IListItemUI*>(item)) now->SetSelectedState(true);
}

int CListRows::FindSelectable(int index, int step) const {
  const int count = static_cast<int>(items_.size());
  for (int i = index; i >= 0 && i < count; i += step) {
    CControlUI* item = items_[static_cast<size_t>(i)];
    if (item->IsVisible() && item->IsEnabled() && dynamic_cast<IListItemUI*>(item) != nullptr) {
      return i;
    }
  }
  return -1;
}

// ----------------------------------------------------- CListLabelElementUI

CListLabelElementUI::CListLabelElementUI(QWidget* parent) : CLabelUI(parent) {
  setAttribute(Qt::WA_Hover);
}

QString CListLabelElementUI::GetClass() const {
  return QStringLiteral("ListLabelElement");
}

IListOwnerUI* CListLabelElementUI::GetOwner() const {
  auto* body = qobject_cast<CListBodyUI*>(parentWidget());
  return body != nullptr ? body->Owner() : nullptr;
}

void CListLabelElementUI::SetSelectedState(bool selected) {
  selected_ = selected;
  update();
}

void CListLabelElementUI::SetHotState(bool hot) {
  hot_ = hot;
  update();
}

void CListLabelElementUI::SetText(const QString& text) {
  CLabelUI::SetText(text);
  // A combo shows the selected row's text on its face.
  if (auto* owner = dynamic_cast<QWidget*>(GetOwner())) owner->update();
}

void CListLabelElementUI::mousePressEvent(QMouseEvent* event) {
  IListOwnerUI* owner = GetOwner();
  if (owner == nullptr || !isEnabled()) {
    CLabelUI::mousePressEvent(event);
    return;
  }
  event->accept();
  owner->OnItemPress(this, event->button());
}

void CListLabelElementUI::mouseReleaseEvent(QMouseEvent* event) {
  IListOwnerUI* owner = GetOwner();
  if (owner == nullptr || !isEnabled() || event->button() != Qt::LeftButton) {
    CLabelUI::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  if (!rect().contains(event->position().toPoint())) return;
  QPointer<CListLabelElementUI> self(this);
  Notify(QStringLiteral("itemclick"));
  if (self) owner->OnItemRelease(this);
}

void CListLabelElementUI::mouseDoubleClickEvent(QMouseEvent* event) {
  IListOwnerUI* owner = GetOwner();
  if (owner == nullptr || !isEnabled() || event->button() != Qt::LeftButton) {
    CLabelUI::mouseDoubleClickEvent(event);
    return;
  }
  event->accept();
  owner->OnItemDoubleClick(this);
}

void CListLabelElementUI::contextMenuEvent(QContextMenuEvent* event) {
  if (GetOwner() == nullptr || !isEnabled()) {
    CLabelUI::contextMenuEvent(event);
    return;
  }
  event->accept();
  Notify(QStringLiteral("menu"), static_cast<uintptr_t>(event->globalPos().x()),
         event->globalPos().y());
}

void CListLabelElementUI::enterEvent(QEnterEvent* event) {
  if (IListOwnerUI* owner = GetOwner(); owner != nullptr && isEnabled())
    owner->OnItemHover(this, true);
  CLabelUI::enterEvent(event);
}

void CListLabelElementUI::leaveEvent(QEvent* event) {
  if (IListOwnerUI* owner = GetOwner()) owner->OnItemHover(this, false);
  CLabelUI::leaveEvent(event);
}

void CListLabelElementUI::PaintBkColor(QPainter& painter) {
  const IListOwnerUI* owner = GetOwner();
  const TListInfoUI& info = owner != nullptr ? owner->GetListInfo() : DefaultListInfo();
  const Background bg = ChooseBackground(info, bkColor_, isEnabled(), palette());
  if (bg.color != 0) painter.fillRect(rect(), QColor::fromRgba(bg.color));
  if (!bg.image.isEmpty()) DrawImage(painter, bg.image, rect());
}

void CListLabelElementUI::PaintText(QPainter& painter) {
  const QString text = GetText();
  if (text.isEmpty()) return;
  const IListOwnerUI* owner = GetOwner();
  const TListInfoUI& info = owner != nullptr ? owner->GetListInfo() : DefaultListInfo();
  const QMargins pad = textPadding_.isNull() ? info.textPadding : textPadding_;
  const QRect r = rect().marginsRemoved(
      QMargins(Scale(pad.left()), Scale(pad.top()), Scale(pad.right()), Scale(pad.bottom())));
  if (r.isEmpty()) return;
  painter.save();
  const QFont font =
      (info.font >= 0 && manager_ != nullptr) ? manager_->GetFont(info.font) : GetControlFont();
  painter.setFont(font);
  painter.setPen(ColorOrDefault(ChooseTextColor(info, textColor_, isEnabled()),
                                palette().color(QPalette::WindowText)));
  const Qt::Alignment align = info.hasAlign ? info.align : textAlign_;
  painter.setClipRect(r);
  painter.drawText(r, static_cast<int>(align) | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
  painter.restore();
}

void CListLabelElementUI::PaintBorder(QPainter& painter) {
  CLabelUI::PaintBorder(painter);
  if (const IListOwnerUI* owner = GetOwner()) {
    DrawBottomLine(painter, rect(), owner->GetListInfo().lineColor);
  }
}

// ------------------------------------------------- CListContainerElementUI

CListContainerElementUI::CListContainerElementUI(QWidget* parent) : CHorizontalLayoutUI(parent) {
  setAttribute(Qt::WA_Hover);
}

QString CListContainerElementUI::GetClass() const {
  return QStringLiteral("ListContainerElement");
}

IListOwnerUI* CListContainerElementUI::GetOwner() const {
  auto* body = qobject_cast<CListBodyUI*>(parentWidget());
  return body != nullptr ? body->Owner() : nullptr;
}

void CListContainerElementUI::SetSelectedState(bool selected) {
  selected_ = selected;
  update();
}

void CListContainerElementUI::SetHotState(bool hot) {
  hot_ = hot;
  update();
}

void CListContainerElementUI::mousePressEvent(QMouseEvent* event) {
  IListOwnerUI* owner = GetOwner();
  if (owner == nullptr || !isEnabled()) {
    CHorizontalLayoutUI::mousePressEvent(event);
    return;
  }
  event->accept();
  owner->OnItemPress(this, event->button());
}

void CListContainerElementUI::mouseReleaseEvent(QMouseEvent* event) {
  IListOwnerUI* owner = GetOwner();
  if (owner == nullptr || !isEnabled() || event->button() != Qt::LeftButton) {
    CHorizontalLayoutUI::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  if (!rect().contains(event->position().toPoint())) return;
  QPointer<CListContainerElementUI> self(this);
  Notify(QStringLiteral("itemclick"));
  if (self) owner->OnItemRelease(this);
}

void CListContainerElementUI::mouseDoubleClickEvent(QMouseEvent* event) {
  IListOwnerUI* owner = GetOwner();
  if (owner == nullptr || !isEnabled() || event->button() != Qt::LeftButton) {
    CHorizontalLayoutUI::mouseDoubleClickEvent(event);
    return;
  }
  event->accept();
  owner->OnItemDoubleClick(this);
}

void CListContainerElementUI::contextMenuEvent(QContextMenuEvent* event) {
  if (GetOwner() == nullptr || !isEnabled()) {
    CHorizontalLayoutUI::contextMenuEvent(event);
    return;
  }
  event->accept();
  Notify(QStringLiteral("menu"), static_cast<uintptr_t>(event->globalPos().x()),
         event->globalPos().y());
}

void CListContainerElementUI::enterEvent(QEnterEvent* event) {
  if (IListOwnerUI* owner = GetOwner(); owner != nullptr && isEnabled())
    owner->OnItemHover(this, true);
  CHorizontalLayoutUI::enterEvent(event);
}

void CListContainerElementUI::leaveEvent(QEvent* event) {
  if (IListOwnerUI* owner = GetOwner()) owner->OnItemHover(this, false);
  CHorizontalLayoutUI::leaveEvent(event);
}

void CListContainerElementUI::PaintBkColor(QPainter& painter) {
  const IListOwnerUI* owner = GetOwner();
  const TListInfoUI& info = owner != nullptr ? owner->GetListInfo() : DefaultListInfo();
  const Background bg = ChooseBackground(info, bkColor_, isEnabled(), palette());
  if (bg.color != 0) painter.fillRect(rect(), QColor::fromRgba(bg.color));
  if (!bg.image.isEmpty()) DrawImage(painter, bg.image, rect());
}

void CListContainerElementUI::PaintBorder(QPainter& painter) {
  CHorizontalLayoutUI::PaintBorder(painter);
  if (const IListOwnerUI* owner = GetOwner()) {
    DrawBottomLine(painter, rect(), owner->GetListInfo().lineColor);
  }
}

// ----------------------------------------------------------------- CListUI

CListUI::CListUI(QWidget* parent) : CContainerUI(parent), rows_(this, this, items_, this) {
  setFocusPolicy(Qt::StrongFocus);
}

CListUI::~CListUI() = default;

QString CListUI::GetClass() const {
  return QStringLiteral("List");
}

bool CListUI::Add(CControlUI* control) {
  return AddAt(control, GetCount());
}

bool CListUI::AddAt(CControlUI* control, int index) {
  if (!AttachItem(control, index)) return false;
  rows_.Adopt(control);
  return true;
}

bool CListUI::Remove(CControlUI* control) {
  if (control != nullptr && control == rows_.Selected()) rows_.SetSelected(nullptr);
  if (auto* item = dynamic_cast<IListItemUI*>(control)) item->SetHotState(false);
  return CContainerUI::Remove(control);
}

bool CListUI::RemoveAt(int index) {
  return Remove(GetItemAt(index));
}

void CListUI::RemoveAll() {
  rows_.SetSelected(nullptr);
  CContainerUI::RemoveAll();
  rows_.LayoutRows();
}

int CListRows::SelectedIndex() const {
  return selected_ != nullptr ? owner_->GetItemIndex(selected_) : -1;
}

bool CListRows::SelectAt(int index) {
  if (index < 0) {
    SetSelected(nullptr);
    return true;
  }
  CControlUI* item = owner_->GetItemAt(index);
  if (item == nullptr || !item->IsVisible() || !item->IsEnabled() ||
      dynamic_cast<IListItemUI*>(item) == nullptr) {
    return false;
  }
  SetSelected(item);
  return true;
}

int CListUI::IndexOfItem(const CControlUI* item) const {
  return GetItemIndex(const_cast<CControlUI*>(item));
}

int CListUI::GetCurSel() const { return rows_.SelectedIndex(); }

bool CListUI::SelectItem(int index, bool takeFocus, bool notify) {
  const int old = GetCurSel();
  if (!rows_.SelectAt(index)) return false;
  if (index >= 0) rows_.EnsureVisible(rows_.Selected());
  if (takeFocus) setFocus(Qt::OtherFocusReason);
  const int now = GetCurSel();
  if (notify && now != old) {
    Notify(QStringLiteral("itemselect"), static_cast<uintptr_t>(static_cast<intptr_t>(now)), old);
  }
  return true;
}

void CListUI::EnsureVisible(int index) {
  rows_.EnsureVisible(GetItemAt(index));
}

int CListUI::GetScrollPos() const {
  return rows_.Area()->verticalScrollBar()->value();
}

void CListUI::SetScrollPos(int pos) {
  rows_.LayoutRows();
  rows_.Area()->verticalScrollBar()->setValue(pos);
}

void CListUI::SetAttribute(const QString& name, const QString& value) {
  if (SetListInfoAttribute(info_, name, value)) {
    rows_.LayoutRows();
    update();
    return;
  }
  if (name == QLatin1String("vscrollbar")) {
    rows_.Area()->setVerticalScrollBarPolicy(ParseBool(value, true) ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
    return;
  }
  CContainerUI::SetAttribute(name, value);
  // The rows keep the container's spacing and inset.
  rows_.SetSpacing(childPadding_);
  rows_.SetInset(inset_);
}

void CListUI::DoLayout() {
  rows_.SetSpacing(childPadding_);
  rows_.SetInset(inset_);
  rows_.Area()->setGeometry(rect());
  rows_.LayoutRows();
}

void CListUI::OnItemPress(CControlUI* item, Qt::MouseButton button) {
  if (button != Qt::LeftButton && button != Qt::RightButton) return;
  setFocus(Qt::MouseFocusReason);
  const int index = GetItemIndex(item);
  if (index >= 0) SelectItem(index, false, true);
}

void CListUI::OnItemRelease(CControlUI*) {}

// The list raises "itemactivate" for the row, so that a double click and
// Enter go the same way.
void CListUI::OnItemDoubleClick(CControlUI* item) {
  if (GetItemIndex(item) < 0 || manager_ == nullptr) return;
  manager_->SendNotify(item, QStringLiteral("itemactivate"));
}

void CListUI::OnItemHover(CControlUI* item, bool hot) {
  if (auto* row = dynamic_cast<IListItemUI*>(item)) row->SetHotState(hot);
}

void CListUI::childEvent(QChildEvent* event) {
  // The column tells when a row really goes (CListBodyUI).
  if (event->type() == QEvent::ChildRemoved) {
    CControlUI::childEvent(event);
    return;
  }
  CContainerUI::childEvent(event);
}

void CListUI::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key (or Shift+F10) asks for the selected row's menu.
  CControlUI* row = GetItemAt(GetCurSel());
  if (event->reason() != QContextMenuEvent::Keyboard || row == nullptr || manager_ == nullptr) {
    CContainerUI::contextMenuEvent(event);
    return;
  }
  event->accept();
  const QPoint at = row->mapToGlobal(row->rect().center());
  manager_->SendNotify(row, QStringLiteral("menu"), static_cast<uintptr_t>(at.x()), at.y());
}

void CListUI::keyPressEvent(QKeyEvent* event) {
  const int count = GetCount();
  const int cur = GetCurSel();
  const int page =
      std::max(1, rows_.Area()->viewport()->height() / std::max(1, Scale(info_.itemHeight)));
  int target = -1;
  switch (event->key()) {
    case Qt::Key_Up:
      target = rows_.FindSelectable(cur < 0 ? count - 1 : cur - 1, -1);
      break;
    case Qt::Key_Down:
      target = rows_.FindSelectable(cur < 0 ? 0 : cur + 1, +1);
      break;
    case Qt::Key_Home:
      target = rows_.FindSelectable(0, +1);
      break;
    case Qt::Key_End:
      target = rows_.FindSelectable(count - 1, -1);
      break;
    case Qt::Key_PageUp:
      target = rows_.FindSelectable(std::max(0, cur - page), +1);
      break;
    case Qt::Key_PageDown:
      target = rows_.FindSelectable(std::min(count - 1, cur + page), -1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (cur >= 0) OnItemDoubleClick(GetItemAt(cur));
      event->accept();
      return;
    default:
      CContainerUI::keyPressEvent(event);
      return;
  }
  event->accept();
  if (target >= 0 && target != cur) SelectItem(target, false, true);
}

}  // namespace orvik::ui
