// The framework's control model on Qt Widgets: every control is a QWidget
// with a name, text (literal or a language text id), colours and images,
// attributes set from layout files, user data, and a paint manager (one per
// window) through which it raises notifications.
//
// Threading: controls live on the UI thread. Only CPaintManagerUI::SetTimer
// and KillTimer may be called from other threads.
#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace orvik::ui {

class CControlUI;
class CPaintManagerUI;

// A notification: a type string and the control that raised it. The types
// used by the program: "windowinit", "windowsize", "click", "selectchanged",
// "valuechanged", "movevaluechanged", "itemselect", "itemclick",
// "textchanged", "killfocus", "setfocus", "timer", "colorchanged", "msenter",
// "msleave", "menu", "return", "dbclick", "itemactivate", "click_wpremove",
// "click_wpadd", "click_wpedit", "click_wpselect", "click_select_end",
// "click_handdelete".
struct TNotifyUI {
  QString sType;
  CControlUI* pSender = nullptr;
  uintptr_t wParam = 0;  // "timer": the timer id; "itemselect": new index ...
  intptr_t lParam = 0;
  // The virtual window the sender sits in (the nearest "virtualwnd"
  // attribute of the sender or its ancestors); empty when none.
  QString sVirtualWnd;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Base control. Text set with SetText is shown as is; text set with
// SetTextId is a language text id, resolved now and again on every
// CResourceManager::ReloadText. A later SetText drops the id, so text the
// program set is not overwritten by the next language reload.
//
// Painting goes through the stages below in this order: background colour,
// background image, status image, fore image, text, border.
class CControlUI : public QWidget {
  Q_OBJECT
 public:
  explicit CControlUI(QWidget* parent = nullptr);
  ~CControlUI() override;

  // Class name as registered with the control factory ("Control", "Button", ...).
  virtual QString GetClass() const;

  QString GetName() const { return objectName(); }
  void SetName(const QString& name) { setObjectName(name); }

  virtual void SetVisible(bool visible);
  bool IsVisible() const;  // own flag, whatever the parents
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return isEnabled(); }

  virtual void SetText(const QString& text);
  virtual QString GetText() const { return text_; }
  void SetTextId(const QString& id);  // language text id
  QString GetTextId() const { return textId_; }
  void SetToolTip(const QString& tip);  // literal; drops the tooltip id
  void SetToolTipId(const QString& id);
  QString GetToolTipId() const { return toolTipId_; }

  void SetBkColor(uint32_t argb);
  uint32_t GetBkColor() const { return bkColor_; }
  void SetBkImage(const QString& image);  // a skin-relative image path; empty = none
  QString GetBkImage() const { return bkImage_; }
  void SetForeImage(const QString& image);
  QString GetForeImage() const { return foreImage_; }
  void SetTextColor(uint32_t argb);
  uint32_t GetTextColor() const { return textColor_; }
  void SetBorderColor(uint32_t argb);
  uint32_t GetBorderColor() const { return borderColor_; }
  void SetBorderSize(int size);  // 96-DPI units
  int GetBorderSize() const { return borderSize_; }
  void SetBorderRound(const QSize& radii);  // 96-DPI units; 0,0 = square corners
  QSize GetBorderRound() const { return borderRound_; }
  void SetFont(int fontId);  // a font of the paint manager; -1 = default
  int GetFontId() const { return fontId_; }
  // "left|center|right|top|vcenter|bottom" flags and "wrap".
  void SetTextAlign(Qt::Alignment align) {
    textAlign_ = align;
    Invalidate();
  }
  Qt::Alignment GetTextAlign() const { return textAlign_; }
  void SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    Invalidate();
  }
  bool GetWordWrap() const { return wordWrap_; }

  void SetUserData(const QString& userData) { userData_ = userData; }
  QString GetUserData() const { return userData_; }
  void SetTag(uintptr_t tag) { tag_ = tag; }
  uintptr_t GetTag() const { return tag_; }

  // Layout sizes in 96-DPI units; 0 = take what the layout gives.
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  int GetFixedWidth() const { return fixedWidth_; }
  int GetFixedHeight() const { return fixedHeight_; }
  // Limits for what the layout gives; 0 = no limit.
  void SetMinWidth(int width);
  void SetMaxWidth(int width);
  void SetMinHeight(int height);
  void SetMaxHeight(int height);
  int GetMinWidth() const { return minWidth_; }
  int GetMaxWidth() const { return maxWidth_; }
  int GetMinHeight() const { return minHeight_; }
  int GetMaxHeight() const { return maxHeight_; }
  void SetPadding(const QMargins& padding);  // outer margin in the parent's layout
  QMargins GetPadding() const { return padding_; }
  // A floating control is placed at pos (relative to its parent, 96-DPI
  // units) instead of taking part in its parent's layout.
  void SetFloat(bool isFloat, const QRect& pos = {});
  bool IsFloat() const { return float_; }
  QRect GetFloatPos() const { return floatPos_; }

  // Notifications of this control and its descendants carry this name in
  // TNotifyUI::sVirtualWnd (see CNotifyPump).
  void SetVirtualWnd(const QString& name) { virtualWnd_ = name; }
  QString GetVirtualWnd() const;  // own name or the nearest ancestor's

  // Sets one layout attribute by name ("name", "text", "width", "bkcolor",
  // "bkimage", "userdata", ...). Subclasses handle their own attributes and
  // pass the rest to the base. Unknown attributes are ignored.
  virtual void SetAttribute(const QString& name, const QString& value);
  // Applies a list in the form 'name="value" name2="value2"', in order.
  void ApplyAttributeList(const QString& list);

  // Repaints the control, and the widget that paints its look over it (see
  // SetPaintOwner).
  void Invalidate();
  // A widget that paints this control's look where it lies over it: a
  // sibling that paints the control in its place (then only that sibling is
  // repainted), or a child that paints part of it. nullptr: the control
  // alone paints itself. Every change of the control's look goes to it.
  void SetPaintOwner(QWidget* owner) { paintOwner_ = owner; }
  QWidget* GetPaintOwner() const { return paintOwner_; }
  void NeedUpdate();  // re-layout (at the next turn of the event loop) and repaint

  CPaintManagerUI* GetManager() const { return manager_; }
  // Set by the paint manager when the control joins a window's tree (and
  // for the control's children). nullptr detaches it: its timers stop and
  // FindControl no longer sees it.
  virtual void SetManager(CPaintManagerUI* manager);

  // DPI scaling of the window (96 = 100 %): sizes and fonts follow it.
  int Scale(int value96) const;

  // Runs DoInit once. The builder calls it after it set every attribute and
  // added every child; code that builds controls itself calls it when done.
  void Init();
  // Called after the builder set every attribute and added every child.
  virtual void DoInit() {}

  // Places the control and lays out its children at once.
  void SetPos(const QRect& rect);
  // Lays out the children in the current rectangle (containers).
  virtual void DoLayout() {}

  // The window's fonts, images or DPI changed: drop anything derived from
  // them (cached pixmaps, fonts of inner widgets). The base re-applies the
  // control's font to the QWidget, so inner Qt widgets inherit it.
  virtual void OnAssetsChanged();

  // Called by CResourceManager::ReloadText: re-resolves the text and tooltip
  // of every live control that has a language id.
  static void ReloadLanguageTexts();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  // Draws background colour, background image, status image, fore image,
  // text and border. The stages can be overridden one by one.
  virtual void PaintBkColor(QPainter& painter);
  virtual void PaintBkImage(QPainter& painter);
  virtual void PaintStatusImage(QPainter& painter);
  virtual void PaintText(QPainter& painter);
  virtual void PaintForeImage(QPainter& painter);
  virtual void PaintBorder(QPainter& painter);
  // Draws an image attribute value (a plain skin-relative path, or
  // 'file="x.png" source="l,t,r,b" dest="l,t,r,b" corner="l,t,r,b"' with
  // source/dest/corner in 96-DPI units) into dest, which is in widget
  // coordinates. Returns false when there is nothing to draw.
  bool DrawImage(QPainter& painter, const QString& image, const QRect& dest);
  // Raises a notification through the paint manager (nothing without one).
  void Notify(const QString& type, uintptr_t wParam = 0, intptr_t lParam = 0);
  // The layout sizes changed: the parent lays its children out again.
  void ApplySizes();
  // The font of this control from its manager (the application font
  // without one).
  QFont GetControlFont() const;

  QString text_;
  QString textId_;
  QString toolTipId_;
  uint32_t bkColor_ = 0;
  uint32_t textColor_ = 0;
  uint32_t borderColor_ = 0;
  int borderSize_ = 0;
  QSize borderRound_;
  QString bkImage_;
  QString foreImage_;
  int fontId_ = -1;
  Qt::Alignment textAlign_ = Qt::AlignLeft | Qt::AlignVCenter;
  bool wordWrap_ = false;
  QString userData_;
  uintptr_t tag_ = 0;
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
  int minWidth_ = 0;
  int maxWidth_ = 0;
  int minHeight_ = 0;
  int maxHeight_ = 0;
  QMargins padding_;
  bool float_ = false;
  QRect floatPos_;
  bool visible_ = true;
  QString virtualWnd_;
  CPaintManagerUI* manager_ = nullptr;

 private:
  friend class CPaintManagerUI;
  friend class CContainerUI;
  void RegisterLanguageIds();
  bool inited_ = false;
  QWidget* paintOwner_ = nullptr;
  bool removed_ = false;  // removed from its container, waiting for deletion
  bool isItem_ = false;   // an item of its parent container
  QRect laidOutRect_;     // the rectangle the children were last laid out in
};

// A control with children. The base container stacks its children: each
// fills the inner rectangle (inset applied, then the child's padding), or
// keeps its fixed width/height at the top left of it.
class CContainerUI : public CControlUI {
  Q_OBJECT
 public:
  explicit CContainerUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  int GetCount() const;
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  // Take ownership of the control (it becomes a child widget). False for
  // nullptr, this container or an ancestor of it, or a control that is
  // already an item here.
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  // Remove deletes the control. It is hidden and detached at once and
  // deleted from the event loop, so a control may remove itself from its
  // own notification handler.
  virtual bool Remove(CControlUI* control);
  virtual void RemoveAll();  // deletes them
  void SetManager(CPaintManagerUI* manager) override;
  void SetAttribute(const QString& name, const QString& value) override;
  void SetInset(const QMargins& inset);  // inner margin
  QMargins GetInset() const { return inset_; }
  void SetChildPadding(int padding);  // space between children
  int GetChildPadding() const { return childPadding_; }
  // Where children go when they do not fill the space: Qt::AlignLeft,
  // AlignHCenter, AlignRight, AlignTop, AlignVCenter, AlignBottom.
  void SetChildAlign(Qt::Alignment align);
  // A group scope owns the option groups inside it: an option's group is
  // resolved within its nearest ancestor that is a group scope, so two
  // containers built from one layout keep their own choices (see
  // COptionUI). Layout attribute "groupscope".
  void SetOptionGroupScope(bool scope) { groupScope_ = scope; }
  bool IsOptionGroupScope() const { return groupScope_; }
  void DoLayout() override;

 protected:
  // The inner rectangle in widget coordinates (inset applied, scaled).
  QRect InnerRect() const;
  // Places the floating children; layouts call it after the others.
  void LayoutFloats();
  // Makes the item's widget visibility follow its own flag.
  virtual void ShowItem(CControlUI* control);
  // The item that was at index is no longer one (removed, or deleted by
  // someone else); items_ no longer holds it.
  virtual void ItemRemoved(int index) { (void)index; }
  // An item deleted directly (delete, not Remove) leaves the list at once.
  void childEvent(QChildEvent* event) override;
  bool AttachItem(CControlUI* control, int index);

  friend class CControlUI;
  std::vector<CControlUI*> items_;
  QMargins inset_;
  int childPadding_ = 0;
  Qt::Alignment childAlign_ = Qt::AlignLeft | Qt::AlignTop;
  bool groupScope_ = false;
};

}  // namespace orvik::ui
