// Pop-up menus built from a menu layout file. A menu file holds one <Menu>
// (alone or inside a <Window>) with its look as attributes and its items:
//
//   <Menu width="160" itemheight="28" font="0" bkcolor="#FF202020"
//         textcolor="#FFE0E0E0" hottextcolor="#FFFFFFFF" hotbkcolor="#FF3A3A3A"
//         disabledtextcolor="#FF707070" bordercolor="#FF404040" linecolor="#FF404040">
//     <MenuElement name="setwnd_menu" textid="menu_settings" icon="menu/set.svg"/>
//     <MenuSeparator/>
//     <MenuElement name="left" textid="mouse_key_left">
//       <MenuElement name="left_down" textid="macro_down"/>
//     </MenuElement>
//     <MenuElement name="exit" text="Exit" enabled="true" visible="true"/>
//   </Menu>
//
// An element with children opens a sub-menu. "checked" makes an item show a
// check mark. Text ids are resolved in the current language each time the
// menu is shown. Choosing an item calls the item handler with its name once
// the menu has closed, from the event loop, so the handler may close
// windows or delete the menu. Escape or a click outside closes the menu
// without a choice.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

namespace orvik::ui {

class CPaintManagerUI;

struct MenuItemInfo {
  QString name;
  QString text;    // shown as is when there is no text id
  QString textId;  // language text id
  QString icon;    // skin-relative image
  bool enabled = true;
  bool visible = true;
  bool checkable = false;
  bool checked = false;
  bool separator = false;
  std::vector<MenuItemInfo> children;
};

struct MenuStyleInfo {
  int width = 0;       // minimum width, 96-DPI units
  int itemHeight = 0;  // 96-DPI units
  int font = -1;
  uint32_t bkColor = 0;
  uint32_t textColor = 0;
  uint32_t hotTextColor = 0;
  uint32_t hotBkColor = 0;
  uint32_t disabledTextColor = 0;
  uint32_t borderColor = 0;
  uint32_t lineColor = 0;
};

// Where a menu of the given size opens at a point (its top-left corner, in
// global coordinates): to the left of and/or above the point where it would
// cross the right or bottom edge of the available area, and never beyond
// its left or top edge.
QPoint PlaceMenu(const QPoint& at, const QSize& size, const QRect& available);

class CMenuWnd : public QObject {
  Q_OBJECT
 public:
  using ItemHandler = std::function<void(const QString& itemName)>;

  CMenuWnd();
  ~CMenuWnd() override;
  CMenuWnd(const CMenuWnd&) = delete;
  CMenuWnd& operator=(const CMenuWnd&) = delete;

  // Loads a menu file: a resource id of res.xml, a skin-relative or an
  // absolute path. False (and the menu stays as it was) when the file is
  // missing or holds no <Menu>.
  bool LoadFromFile(const QString& xml);
  bool LoadFromText(const QString& text);

  std::vector<MenuItemInfo>& Items() { return items_; }
  const MenuStyleInfo& Style() const { return style_; }
  // The item of that name at any depth; nullptr when none.
  MenuItemInfo* FindItem(const QString& name);

  void SetItemHandler(ItemHandler handler) { handler_ = std::move(handler); }
  // Fonts and sizes for the window's DPI come from this manager.
  void SetPaintManager(CPaintManagerUI* manager) { manager_ = manager; }

  // Opens the menu at a global point, clear of the edges of the screen's
  // available area (taskbars and panels excluded). Returns at once; false
  // when there is nothing to show.
  bool Show(QWidget* owner, const QPoint& globalPos);
  void Close();
  bool IsVisible() const;
  // The menu while it is shown (for tests); nullptr otherwise.
  QMenu* GetMenu() const { return menu_; }

  // Loads xml, shows it and deletes the CMenuWnd after it closed (and after
  // the handler ran). nullptr, and nothing shown, when the file cannot be
  // loaded.
  static CMenuWnd* CreateMenu(QWidget* owner, const QString& xml, const QPoint& globalPos,
                              ItemHandler handler, CPaintManagerUI* manager = nullptr);

 private:
  void Fill(QMenu* menu, const std::vector<MenuItemInfo>& items);
  QString StyleSheet() const;
  void OnHidden();
  void Finish();

  std::vector<MenuItemInfo> items_;
  MenuStyleInfo style_;
  ItemHandler handler_;
  CPaintManagerUI* manager_ = nullptr;
  QPointer<QMenu> menu_;
  QString chosen_;
  bool deleteWhenDone_ = false;
  bool finishing_ = false;
};

}  // namespace orvik::ui
