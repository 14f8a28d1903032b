#include "ui/framework/control.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <unordered_set>

#include "ui/framework/attributes.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {
namespace {

// Live controls that have a language text id or tooltip id (UI thread).
std::unordered_set<CControlUI*>& LanguageRegistry() {
  static std::unordered_set<CControlUI*> registry;
  return registry;
}

QColor ToColor(uint32_t argb) {
  return QColor::fromRgba(argb);
}

bool HasAlpha(uint32_t argb) {
  return (argb >> 24) != 0;
}

Qt::CursorShape CursorByName(const QString& name, bool* known) {
  const QString n = name.trimmed().toLower();
  *known = true;
  if (n == QLatin1String("hand")) return Qt::PointingHandCursor;
  if (n == QLatin1String("arrow")) return Qt::ArrowCursor;
  if (n == QLatin1String("ibeam")) return Qt::IBeamCursor;
  if (n == QLatin1String("sizewe")) return Qt::SizeHorCursor;
  if (n == QLatin1String("sizens")) return Qt::SizeVerCursor;
  if (n == QLatin1String("sizeall")) return Qt::SizeAllCursor;
  if (n == QLatin1String("wait")) return Qt::WaitCursor;
  if (n == QLatin1String("no")) return Qt::ForbiddenCursor;
  *known = false;
  return Qt::ArrowCursor;
}

void DrawNinePatch(QPainter& painter, const QRect& target, const QPixmap& pm, const QRect& src,
                   const QMargins& c) {
  // Corners keep their size; edges stretch along one axis; the middle both.
  const int sx[4] = {src.left(), src.left() + c.left(), src.right() + 1 - c.right(),
                     src.right() + 1};
  const int sy[4] = {src.top(), src.top() + c.top(), src.bottom() + 1 - c.bottom(),
                     src.bottom() + 1};
  const int dx[4] = {target.left(), target.left() + c.left(), target.right() + 1 - c.right(),
                     target.right() + 1};
  const int dy[4] = {target.top(), target.top() + c.top(), target.bottom() + 1 - c.bottom(),
                     target.bottom() + 1};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
      QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
      if (s.width() > 0 && s.height() > 0 && d.width() > 0 && d.height() > 0) {
        painter.drawPixmap(d, pm, s);
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- CControlUI

CControlUI::CControlUI(QWidget* parent) : QWidget(parent) {}

CControlUI::~CControlUI() {
  LanguageRegistry().erase(this);
  if (manager_ != nullptr) manager_->DetachControl(this);
}

QString CControlUI::GetClass() const {
  return QStringLiteral("Control");
}

void CControlUI::SetVisible(bool visible) {
  const bool changed = visible_ != visible;
  visible_ = visible;
  if (auto* container = qobject_cast<CContainerUI*>(parentWidget())) {
    container->ShowItem(this);
  } else if (parentWidget() != nullptr) {
    QWidget::setVisible(visible);
  }
  // A parentless control is shown when it is added to a container; showing
  // it here would open it as a window of its own.
  if (changed) ApplySizes();
}

bool CControlUI::IsVisible() const {
  return visible_;
}

void CControlUI::SetEnabled(bool enabled) {
  setEnabled(enabled);
  Invalidate();
}

void CControlUI::SetText(const QString& text) {
  if (!textId_.isEmpty()) {
    textId_.clear();
    RegisterLanguageIds();
  }
  text_ = text;
  Invalidate();
}

void CControlUI::SetTextId(const QString& id) {
  const QString keep = id;  // id may be textId_ itself, which SetText clears
  SetText(keep.isEmpty() ? QString() : CResourceManager::GetInstance().GetText(keep));
  textId_ = keep;
  RegisterLanguageIds();
}

void CControlUI::SetToolTip(const QString& tip) {
  if (!toolTipId_.isEmpty()) {
    toolTipId_.clear();
    RegisterLanguageIds();
  }
  setToolTip(tip);
}

void CControlUI::SetToolTipId(const QString& id) {
  const QString keep = id;
  toolTipId_ = keep;
  setToolTip(keep.isEmpty() ? QString() : CResourceManager::GetInstance().GetText(keep));
  RegisterLanguageIds();
}

void CControlUI::RegisterLanguageIds() {
  if (textId_.isEmpty() && toolTipId_.isEmpty()) {
    LanguageRegistry().erase(this);
  } else {
    LanguageRegistry().insert(this);
  }
}

void CControlUI::ReloadLanguageTexts() {
  // A control's SetText may change the registry, so walk a snapshot and
  // skip controls that left it meanwhile.
  const std::vector<CControlUI*> snapshot(LanguageRegistry().begin(), LanguageRegistry().end());
  for (CControlUI* control : snapshot) {
    if (LanguageRegistry().count(control) == 0) continue;
    if (!control->textId_.isEmpty()) control->SetTextId(control->textId_);
    if (!control->toolTipId_.isEmpty()) control->SetToolTipId(control->toolTipId_);
    control->NeedUpdate();
  }
}

void CControlUI::SetBkColor(uint32_t argb) {
  bkColor_ = argb;
  Invalidate();
}

void CControlUI::SetBkImage(const QString& image) {
  bkImage_ = image;
  Invalidate();
}

void CControlUI::SetForeImage(const QString& image) {
  foreImage_ = image;
  Invalidate();
}

void CControlUI::SetTextColor(uint32_t argb) {
  textColor_ = argb;
  Invalidate();
}

void CControlUI::SetBorderColor(uint32_t argb) {
  borderColor_ = argb;
  Invalidate();
}

void CControlUI::SetBorderSize(int size) {
  borderSize_ = std::max(0, size);
  Invalidate();
}

void CControlUI::SetBorderRound(const QSize& radii) {
  borderRound_ = QSize(std::max(0, radii.width()), std::max(0, radii.height()));
  Invalidate();
}

void CControlUI::SetFont(int fontId) {
  fontId_ = fontId;
  if (manager_ != nullptr) QWidget::setFont(GetControlFont());
  Invalidate();
}

QFont CControlUI::GetControlFont() const {
  return manager_ != nullptr ? manager_->GetFont(fontId_) : QGuiApplication::font();
}

void CControlUI::SetFixedWidth(int width) {
  fixedWidth_ = std::max(0, width);
  ApplySizes();
}

void CControlUI::SetFixedHeight(int height) {
  fixedHeight_ = std::max(0, height);
  ApplySizes();
}

void CControlUI::SetMinWidth(int width) {
  minWidth_ = std::max(0, width);
  ApplySizes();
}

void CControlUI::SetMaxWidth(int width) {
  maxWidth_ = std::max(0, width);
  ApplySizes();
}

void CControlUI::SetMinHeight(int height) {
  minHeight_ = std::max(0, height);
  ApplySizes();
}

void CControlUI::SetMaxHeight(int height) {
  maxHeight_ = std::max(0, height);
  ApplySizes();
}

void CControlUI::SetPadding(const QMargins& padding) {
  padding_ = padding;
  ApplySizes();
}

void CControlUI::SetFloat(bool isFloat, const QRect& pos) {
  float_ = isFloat;
  if (isFloat) floatPos_ = pos;
  ApplySizes();
}

QString CControlUI::GetVirtualWnd() const {
  for (const QWidget* w = this; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
    if (const auto* c = qobject_cast<const CControlUI*>(w); c && !c->virtualWnd_.isEmpty()) {
      return c->virtualWnd_;
    }
  }
  return virtualWnd_;
}

void CControlUI::SetAttribute(const QString& name, const QString& value) {
  const QString key = name.toLower();
  auto color = [&](void (CControlUI::*set)(uint32_t)) {
    if (auto c = ParseColor(value)) (this->*set)(*c);
  };
  auto integer = [&](void (CControlUI::*set)(int)) {
    if (auto n = ParseInt(value)) (this->*set)(*n);
  };
  if (key == QLatin1String("name")) {
    SetName(value);
  } else if (key == QLatin1String("text")) {
    SetText(value);
  } else if (key == QLatin1String("textid")) {
    SetTextId(value);
  } else if (key == QLatin1String("tooltip")) {
    SetToolTip(value);
  } else if (key == QLatin1String("tooltipid")) {
    SetToolTipId(value);
  } else if (key == QLatin1String("width")) {
    integer(&CControlUI::SetFixedWidth);
  } else if (key == QLatin1String("height")) {
    integer(&CControlUI::SetFixedHeight);
  } else if (key == QLatin1String("minwidth")) {
    integer(&CControlUI::SetMinWidth);
  } else if (key == QLatin1String("maxwidth")) {
    integer(&CControlUI::SetMaxWidth);
  } else if (key == QLatin1String("minheight")) {
    integer(&CControlUI::SetMinHeight);
  } else if (key == QLatin1String("maxheight")) {
    integer(&CControlUI::SetMaxHeight);
  } else if (key == QLatin1String("padding")) {
    if (auto m = ParseMargins(value)) SetPadding(*m);
  } else if (key == QLatin1String("bkcolor")) {
    color(&CControlUI::SetBkColor);
  } else if (key == QLatin1String("textcolor")) {
    color(&CControlUI::SetTextColor);
  } else if (key == QLatin1String("bordercolor")) {
    color(&CControlUI::SetBorderColor);
  } else if (key == QLatin1String("bordersize")) {
    if (auto list = ParseIntList(value, 4))
      SetBorderSize(*std::max_element(list->begin(), list->end()));
  } else if (key == QLatin1String("borderround")) {
    if (auto size = ParseSize(value)) SetBorderRound(*size);
  } else if (key == QLatin1String("bkimage")) {
    SetBkImage(value);
  } else if (key == QLatin1String("foreimage")) {
    SetForeImage(value);
  } else if (key == QLatin1String("font")) {
    integer(&CControlUI::SetFont);
  } else if (key == QLatin1String("align")) {
    auto [align, wrap] = ParseAlign(value);
    textAlign_ = align;
    wordWrap_ = wrap;
    Invalidate();
  } else if (key == QLatin1String("valign")) {
    auto [align, wrap] = ParseAlign(value);
    (void)wrap;
    textAlign_ = (textAlign_ & Qt::AlignHorizontal_Mask) | (align & Qt::AlignVertical_Mask);
    Invalidate();
  } else if (key == QLatin1String("float")) {
    SetFloat(ParseBool(value), floatPos_);
  } else if (key == QLatin1String("pos")) {
    if (auto rect = ParseRectLTRB(value)) {
      floatPos_ = *rect;
      // As in the layouts of this dialect, pos also fixes the size.
      if (rect->width() > 0) fixedWidth_ = rect->width();
      if (rect->height() > 0) fixedHeight_ = rect->height();
      ApplySizes();
    }
  } else if (key == QLatin1String("visible")) {
    SetVisible(ParseBool(value, true));
  } else if (key == QLatin1String("enabled")) {
    SetEnabled(ParseBool(value, true));
  } else if (key == QLatin1String("userdata")) {
    SetUserData(value);
  } else if (key == QLatin1String("tag")) {
    bool ok = false;
    const qulonglong tag = value.trimmed().toULongLong(&ok, 0);
    if (ok) SetTag(static_cast<uintptr_t>(tag));
  } else if (key == QLatin1String("mouse")) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !ParseBool(value, true));
  } else if (key == QLatin1String("keyboard")) {
    if (!ParseBool(value, true)) setFocusPolicy(Qt::NoFocus);
  } else if (key == QLatin1String("cursor")) {
    bool known = false;
    Qt::CursorShape shape = CursorByName(value, &known);
    if (known) setCursor(shape);
  } else if (key == QLatin1String("virtualwnd")) {
    SetVirtualWnd(value);
  }
}

void CControlUI::ApplyAttributeList(const QString& list) {
  for (const auto& [name, value] : ParseAttributeList(list)) SetAttribute(name, value);
}

void CControlUI::Invalidate() {
  if (paintOwner_ == nullptr) {
    update();
  } else if (paintOwner_->parentWidget() == this) {
    update();
    paintOwner_->update();
  } else if (paintOwner_->parentWidget() == parentWidget()) {
    paintOwner_->update(geometry().translated(-paintOwner_->pos()));
  } else {
    update();
  }
}

void CControlUI::NeedUpdate() {
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
  if (auto* parent = qobject_cast<CContainerUI*>(parentWidget())) {
    QCoreApplication::postEvent(parent, new QEvent(QEvent::LayoutRequest));
  }
  Invalidate();
}

void CControlUI::ApplySizes() {
  if (auto* parent = qobject_cast<CContainerUI*>(parentWidget())) {
    QCoreApplication::postEvent(parent, new QEvent(QEvent::LayoutRequest));
  }
}

void CControlUI::SetManager(CPaintManagerUI* manager) {
  if (manager_ != manager) {
    if (manager_ != nullptr) manager_->DetachControl(this);
    manager_ = manager;
    if (manager_ != nullptr) {
      manager_->AttachControl(this);
      QWidget::setFont(GetControlFont());
    }
  }
  // Controls inside this one (items of containers, or controls inside
  // plain Qt widgets of a control) belong to the same window. Items that
  // were removed and wait for deletion stay detached.
  std::vector<QObject*> pending(children().begin(), children().end());
  while (!pending.empty()) {
    QObject* child = pending.back();
    pending.pop_back();
    if (auto* control = qobject_cast<CControlUI*>(child)) {
      if (!control->removed_) control->SetManager(manager);
    } else if (child->isWidgetType()) {
      pending.insert(pending.end(), child->children().begin(), child->children().end());
    }
  }
}

int CControlUI::Scale(int value96) const {
  return manager_ != nullptr ? manager_->Scale(value96) : value96;
}

void CControlUI::Init() {
  if (inited_) return;
  inited_ = true;
  DoInit();
}

void CControlUI::SetPos(const QRect& rect) {
  setGeometry(rect);
  if (laidOutRect_ != QRect(QPoint(0, 0), rect.size())) {
    laidOutRect_ = QRect(QPoint(0, 0), rect.size());
    DoLayout();
  }
}

void CControlUI::OnAssetsChanged() {
  if (manager_ != nullptr) QWidget::setFont(GetControlFont());
  Invalidate();
}

void CControlUI::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (laidOutRect_ != rect()) {
    laidOutRect_ = rect();
    DoLayout();
  }
}

bool CControlUI::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    laidOutRect_ = rect();
    DoLayout();
  }
  return QWidget::event(event);
}

void CControlUI::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  PaintBkColor(painter);
  PaintBkImage(painter);
  PaintStatusImage(painter);
  PaintForeImage(painter);
  PaintText(painter);
  PaintBorder(painter);
}

void CControlUI::PaintBkColor(QPainter& painter) {
  if (!HasAlpha(bkColor_)) return;
  if (borderRound_.width() > 0 || borderRound_.height() > 0) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToColor(bkColor_));
    painter.drawRoundedRect(QRectF(rect()), Scale(borderRound_.width()),
                            Scale(borderRound_.height()));
    painter.restore();
  } else {
    painter.fillRect(rect(), ToColor(bkColor_));
  }
}

void CControlUI::PaintBkImage(QPainter& painter) {
  if (!bkImage_.isEmpty()) DrawImage(painter, bkImage_, rect());
}

void CControlUI::PaintStatusImage(QPainter& painter) {
  (void)painter;
}

void CControlUI::PaintForeImage(QPainter& painter) {
  if (!foreImage_.isEmpty()) DrawImage(painter, foreImage_, rect());
}

void CControlUI::PaintText(QPainter& painter) {
  if (text_.isEmpty()) return;
  painter.save();
  painter.setFont(GetControlFont());
  painter.setPen(HasAlpha(textColor_) ? ToColor(textColor_)
                                      : palette().color(QPalette::WindowText));
  const int flags =
      static_cast<int>(textAlign_) | (wordWrap_ ? Qt::TextWordWrap : Qt::TextSingleLine);
  painter.drawText(rect(), flags, text_);
  painter.restore();
}

void CControlUI::PaintBorder(QPainter& painter) {
  if (borderSize_ <= 0 || !HasAlpha(borderColor_)) return;
  const int width = std::max(1, Scale(borderSize_));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing,
                        borderRound_.width() > 0 || borderRound_.height() > 0);
  QPen pen(ToColor(borderColor_));
  pen.setWidth(width);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const qreal half = width / 2.0;
  const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
  if (borderRound_.width() > 0 || borderRound_.height() > 0) {
    painter.drawRoundedRect(r, Scale(borderRound_.width()), Scale(borderRound_.height()));
  } else {
    painter.drawRect(r);
  }
  painter.restore();
}

bool CControlUI::DrawImage(QPainter& painter, const QString& image, const QRect& dest) {
  if (manager_ == nullptr || image.isEmpty() || dest.isEmpty()) return false;
  const ImageAttr attr = ParseImageAttr(image);
  if (attr.file.isEmpty()) return false;
  QRect target = dest;
  if (attr.dest) {
    target = manager_->Scale(*attr.dest).translated(dest.topLeft()).intersected(dest);
    if (target.isEmpty()) return false;
  }
  if (!attr.source && !attr.corner) {
    // The whole image into the target: rendered at exactly that size, so SVG
    // stays sharp at every DPI. A large SVG (a background) is drawn from its
    // drawing each time instead of being kept as a picture of megabytes; it
    // is painted only where something above it changed.
    constexpr qint64 kLargePixels = 512 * 512;
    if (static_cast<qint64>(target.width()) * target.height() >= kLargePixels &&
        manager_->DrawSvg(painter, attr.file, target)) {
      return true;
    }
    const QPixmap pm = manager_->GetImage(attr.file, target.size());
    if (pm.isNull()) return false;
    painter.drawPixmap(target.topLeft(), pm);
    return true;
  }
  const QPixmap pm = manager_->GetImage(attr.file);
  if (pm.isNull()) return false;
  QRect src = attr.source ? manager_->Scale(*attr.source).intersected(pm.rect()) : pm.rect();
  if (src.isEmpty()) return false;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (attr.corner) {
    QMargins c = manager_->Scale(*attr.corner);
    // Corners larger than the source or the target would overlap.
    if (c.left() + c.right() > std::min(src.width(), target.width()) ||
        c.top() + c.bottom() > std::min(src.height(), target.height())) {
      c = QMargins();
    }
    DrawNinePatch(painter, target, pm, src, c);
  } else {
    painter.drawPixmap(target, pm, src);
  }
  painter.restore();
  return true;
}

void CControlUI::Notify(const QString& type, uintptr_t wParam, intptr_t lParam) {
  if (manager_ != nullptr) manager_->SendNotify(this, type, wParam, lParam);
}

// -------------------------------------------------------------- CContainerUI

CContainerUI::CContainerUI(QWidget* parent) : CControlUI(parent) {}

QString CContainerUI::GetClass() const {
  return QStringLiteral("Container");
}

int CContainerUI::GetCount() const {
  return static_cast<int>(items_.size());
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(items_.begin(), items_.end(), control);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool CContainerUI::Add(CControlUI* control) {
  return AttachItem(control, GetCount());
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
  return AttachItem(control, index);
}

bool CContainerUI::AttachItem(CControlUI* control, int index) {
  if (control == nullptr || control->removed_) return false;
  for (QWidget* w = this; w != nullptr; w = w->parentWidget()) {
    if (w == control) return false;  // itself or an ancestor: a cycle
  }
  if (GetItemIndex(control) >= 0) return false;
  index = std::clamp(index, 0, GetCount());
  if (auto* old = qobject_cast<CContainerUI*>(control->parentWidget())) {
    // Moving from another container: it loses the item, nothing is deleted.
    auto it = std::find(old->items_.begin(), old->items_.end(), control);
    if (it != old->items_.end()) {
      const int oldIndex = static_cast<int>(it - old->items_.begin());
      old->items_.erase(it);
      old->ItemRemoved(oldIndex);
      old->NeedUpdate();
    }
  }
  if (control->parentWidget() != this) control->setParent(this);
  items_.insert(items_.begin() + index, control);
  control->isItem_ = true;
  if (index + 1 < GetCount()) control->stackUnder(items_[static_cast<size_t>(index) + 1]);
  control->SetManager(manager_);
  ShowItem(control);
  control->laidOutRect_ = QRect();
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  auto it = std::find(items_.begin(), items_.end(), control);
  if (it == items_.end()) return false;
  const int index = static_cast<int>(it - items_.begin());
  items_.erase(it);
  control->isItem_ = false;
  control->SetManager(nullptr);
  control->removed_ = true;
  control->hide();
  control->deleteLater();
  ItemRemoved(index);
  NeedUpdate();
  return true;
}

void CContainerUI::childEvent(QChildEvent* event) {
  CControlUI::childEvent(event);
  if (event->type() != QEvent::ChildRemoved) return;
  // The child may be half destroyed: compare addresses only.
  QObject* gone = event->child();
  auto it = std::find_if(items_.begin(), items_.end(),
                         [gone](CControlUI* item) { return static_cast<QObject*>(item) == gone; });
  if (it == items_.end()) return;
  const int index = static_cast<int>(it - items_.begin());
  items_.erase(it);
  ItemRemoved(index);
  NeedUpdate();
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items = std::move(items_);
  items_.clear();
  for (CControlUI* control : items) {
    control->isItem_ = false;
    control->SetManager(nullptr);
    control->removed_ = true;
    control->hide();
    control->deleteLater();
  }
  NeedUpdate();
}

void CContainerUI::SetManager(CPaintManagerUI* manager) {
  CControlUI::SetManager(manager);
}

void CContainerUI::SetAttribute(const QString& name, const QString& value) {
  const QString key = name.toLower();
  if (key == QLatin1String("inset")) {
    if (auto m = ParseMargins(value)) SetInset(*m);
  } else if (key == QLatin1String("childpadding")) {
    if (auto n = ParseInt(value)) SetChildPadding(*n);
  } else if (key == QLatin1String("childalign")) {
    auto [align, wrap] = ParseAlign(value);
    (void)wrap;
    SetChildAlign((align & Qt::AlignHorizontal_Mask) | (childAlign_ & Qt::AlignVertical_Mask));
  } else if (key == QLatin1String("groupscope")) {
    SetOptionGroupScope(ParseBool(value));
  } else if (key == QLatin1String("childvalign")) {
    auto [align, wrap] = ParseAlign(value);
    (void)wrap;
    SetChildAlign((childAlign_ & Qt::AlignHorizontal_Mask) | (align & Qt::AlignVertical_Mask));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CContainerUI::SetInset(const QMargins& inset) {
  inset_ = inset;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
  childPadding_ = std::max(0, padding);
  NeedUpdate();
}

void CContainerUI::SetChildAlign(Qt::Alignment align) {
  childAlign_ = align;
  NeedUpdate();
}

QRect CContainerUI::InnerRect() const {
  const QMargins inset(Scale(inset_.left()), Scale(inset_.top()), Scale(inset_.right()),
                       Scale(inset_.bottom()));
  const QRect inner = rect().marginsRemoved(inset);
  return inner.isValid() ? inner : QRect(inner.topLeft(), QSize(0, 0));
}

void CContainerUI::ShowItem(CControlUI* control) {
  control->QWidget::setVisible(control->visible_);
}

namespace {

int LimitSize(int value, int min, int max) {
  if (max > 0) value = std::min(value, max);
  if (min > 0) value = std::max(value, min);
  return std::max(0, value);
}

}  // namespace

void CContainerUI::DoLayout() {
  const QRect inner = InnerRect();
  for (CControlUI* item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    const QMargins p = item->GetPadding();
    const QRect r = inner.marginsRemoved(
        QMargins(Scale(p.left()), Scale(p.top()), Scale(p.right()), Scale(p.bottom())));
    int w = item->GetFixedWidth() > 0 ? Scale(item->GetFixedWidth()) : r.width();
    int h = item->GetFixedHeight() > 0 ? Scale(item->GetFixedHeight()) : r.height();
    w = LimitSize(w, Scale(item->GetMinWidth()), Scale(item->GetMaxWidth()));
    h = LimitSize(h, Scale(item->GetMinHeight()), Scale(item->GetMaxHeight()));
    item->SetPos(QRect(r.topLeft(), QSize(w, h)));
  }
  LayoutFloats();
}

void CContainerUI::LayoutFloats() {
  for (CControlUI* item : items_) {
    if (!item->IsVisible() || !item->IsFloat()) continue;
    const QRect pos = item->GetFloatPos();
    const int w = pos.width() > 0 ? pos.width() : item->GetFixedWidth();
    const int h = pos.height() > 0 ? pos.height() : item->GetFixedHeight();
    item->SetPos(
        QRect(Scale(pos.left()), Scale(pos.top()), std::max(0, Scale(w)), std::max(0, Scale(h))));
  }
}

}  // namespace orvik::ui
