#include "ui/framework/containers.h"

#include <algorithm>
#include <vector>

#include "ui/framework/attributes.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {
namespace {

int LimitSize(int value, int min, int max) {
  if (max > 0) value = std::min(value, max);
  if (min > 0) value = std::max(value, min);
  return std::max(0, value);
}

// One child of a row or column, in pixels, along the main axis (the row's
// width, the column's height) and across it.
struct Cell {
  CControlUI* control = nullptr;
  int padBefore = 0, padAfter = 0;  // main axis
  int padCrossBefore = 0, padCrossAfter = 0;
  int min = 0, max = 0;  // main axis limits; 0 = none
  int size = -1;         // main axis size; -1 = still flexible
};

// Lays out a row (horizontal) or a column (vertical) in inner.
void LayoutLine(CContainerUI& box, const std::vector<CControlUI*>& items, const QRect& inner,
                bool horizontal, int childPadding, Qt::Alignment childAlign) {
  auto scale = [&](int v) { return box.Scale(v); };
  std::vector<Cell> cells;
  for (CControlUI* item : items) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    const QMargins p = item->GetPadding();
    Cell s;
    s.control = item;
    s.padBefore = scale(horizontal ? p.left() : p.top());
    s.padAfter = scale(horizontal ? p.right() : p.bottom());
    s.padCrossBefore = scale(horizontal ? p.top() : p.left());
    s.padCrossAfter = scale(horizontal ? p.bottom() : p.right());
    s.min = scale(horizontal ? item->GetMinWidth() : item->GetMinHeight());
    s.max = scale(horizontal ? item->GetMaxWidth() : item->GetMaxHeight());
    const int fixed = horizontal ? item->GetFixedWidth() : item->GetFixedHeight();
    if (fixed > 0) s.size = LimitSize(scale(fixed), s.min, s.max);
    cells.push_back(s);
  }
  if (cells.empty()) return;

  const int mainLength = horizontal ? inner.width() : inner.height();
  int remaining = mainLength - scale(childPadding) * static_cast<int>(cells.size() - 1);
  std::vector<Cell*> flexible;
  for (Cell& s : cells) {
    remaining -= s.padBefore + s.padAfter;
    if (s.size >= 0) {
      remaining -= s.size;
    } else {
      flexible.push_back(&s);
    }
  }
  // Share what is left; pin shares that break a child's limits and share
  // the rest again among the others until no share breaks a limit.
  while (!flexible.empty()) {
    const int share = std::max(0, remaining) / static_cast<int>(flexible.size());
    bool pinned = false;
    for (auto it = flexible.begin(); it != flexible.end();) {
      Cell* s = *it;
      const int limited = LimitSize(share, s->min, s->max);
      if (limited != share) {
        s->size = limited;
        remaining -= limited;
        it = flexible.erase(it);
        pinned = true;
      } else {
        ++it;
      }
    }
    if (pinned) continue;
    for (Cell* s : flexible) s->size = share;
    // The last flexible child takes what rounding left over.
    if (remaining > 0)
      flexible.back()->size += remaining - share * static_cast<int>(flexible.size());
    break;
  }

  int used = scale(childPadding) * static_cast<int>(cells.size() - 1);
  for (const Cell& s : cells) used += s.padBefore + s.size + s.padAfter;
  int pos = horizontal ? inner.left() : inner.top();
  const Qt::Alignment mainAlign =
      childAlign & (horizontal ? Qt::AlignHorizontal_Mask : Qt::AlignVertical_Mask);
  if (used < mainLength) {
    if (mainAlign & (Qt::AlignHCenter | Qt::AlignVCenter)) pos += (mainLength - used) / 2;
    if (mainAlign & (Qt::AlignRight | Qt::AlignBottom)) pos += mainLength - used;
  }
  const Qt::Alignment crossAlign =
      childAlign & (horizontal ? Qt::AlignVertical_Mask : Qt::AlignHorizontal_Mask);
  const int crossStart = horizontal ? inner.top() : inner.left();
  const int crossLength = horizontal ? inner.height() : inner.width();

  for (const Cell& s : cells) {
    CControlUI* c = s.control;
    const int space = std::max(0, crossLength - s.padCrossBefore - s.padCrossAfter);
    const int fixedCross = horizontal ? c->GetFixedHeight() : c->GetFixedWidth();
    int cross = fixedCross > 0 ? scale(fixedCross) : space;
    cross = LimitSize(cross, scale(horizontal ? c->GetMinHeight() : c->GetMinWidth()),
                      scale(horizontal ? c->GetMaxHeight() : c->GetMaxWidth()));
    int crossPos = crossStart + s.padCrossBefore;
    if (cross < space) {
      if (crossAlign & (Qt::AlignHCenter | Qt::AlignVCenter)) crossPos += (space - cross) / 2;
      if (crossAlign & (Qt::AlignRight | Qt::AlignBottom)) crossPos += space - cross;
    }
    pos += s.padBefore;
    c->SetPos(horizontal ? QRect(pos, crossPos, s.size, cross)
                         : QRect(crossPos, pos, cross, s.size));
    pos += s.size + s.padAfter + scale(childPadding);
  }
}

}  // namespace

// ---------------------------------------------------------- vertical layout

CVerticalLayoutUI::CVerticalLayoutUI(QWidget* parent) : CContainerUI(parent) {}

QString CVerticalLayoutUI::GetClass() const {
  return QStringLiteral("VerticalLayout");
}

void CVerticalLayoutUI::DoLayout() {
  LayoutLine(*this, items_, InnerRect(), false, childPadding_, childAlign_);
  LayoutFloats();
}

// -------------------------------------------------------- horizontal layout

CHorizontalLayoutUI::CHorizontalLayoutUI(QWidget* parent) : CContainerUI(parent) {}

QString CHorizontalLayoutUI::GetClass() const {
  return QStringLiteral("HorizontalLayout");
}

void CHorizontalLayoutUI::DoLayout() {
  LayoutLine(*this, items_, InnerRect(), true, childPadding_, childAlign_);
  LayoutFloats();
}

// --------------------------------------------------------------- tab layout

CTabLayoutUI::CTabLayoutUI(QWidget* parent) : CContainerUI(parent) {}

QString CTabLayoutUI::GetClass() const {
  return QStringLiteral("TabLayout");
}

bool CTabLayoutUI::Add(CControlUI* control) {
  return AddAt(control, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  const int at = std::clamp(index, 0, GetCount());
  if (!CContainerUI::AddAt(control, at)) return false;
  if (curSel_ < 0) {
    curSel_ = 0;
  } else if (at <= curSel_ && GetCount() > 1) {
    ++curSel_;  // the selected page stays selected
  }
  ShowSelected();
  return true;
}

void CTabLayoutUI::ItemRemoved(int index) {
  if (GetCount() == 0) {
    curSel_ = -1;
  } else if (index < curSel_) {
    --curSel_;
  } else if (index == curSel_) {
    curSel_ = std::min(index, GetCount() - 1);
  }
  ShowSelected();
}

void CTabLayoutUI::RemoveAll() {
  CContainerUI::RemoveAll();
  curSel_ = -1;
}

void CTabLayoutUI::SetAttribute(const QString& name, const QString& value) {
  if (name.compare(QLatin1String("selectedid"), Qt::CaseInsensitive) == 0) {
    // Pages are added after the attributes; the choice is applied in DoInit.
    if (auto n = ParseInt(value)) initialSel_ = *n;
    return;
  }
  CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::DoInit() {
  if (initialSel_ >= 0 && initialSel_ < GetCount()) SelectItem(initialSel_);
}

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  if (index == curSel_) return true;
  curSel_ = index;
  ShowSelected();
  NeedUpdate();
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control) {
  return SelectItem(GetItemIndex(control));
}

void CTabLayoutUI::ShowSelected() {
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == curSel_);
}

// ------------------------------------------------------------- child layout

CChildLayoutUI::CChildLayoutUI(QWidget* parent) : CContainerUI(parent) {}

QString CChildLayoutUI::GetClass() const {
  return QStringLiteral("ChildLayout");
}

void CChildLayoutUI::SetAttribute(const QString& name, const QString& value) {
  if (name.compare(QLatin1String("xmlfile"), Qt::CaseInsensitive) == 0) {
    SetChildLayoutXML(value);
    return;
  }
  CContainerUI::SetAttribute(name, value);
}

void CChildLayoutUI::DoInit() {
  if (filled_ || xmlFile_.isEmpty() || GetManager() == nullptr) return;
  filled_ = true;
  CDialogBuilder builder;
  builder.Create(xmlFile_, GetManager(), GetManager()->GetCreateControlCallback(), this);
}

}  // namespace orvik::ui
