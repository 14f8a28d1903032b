#include "ui/framework/menu_wnd.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QXmlStreamReader>

#include "platform/debug_log.h"
#include "ui/framework/attributes.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {

namespace {

// A menu file is small; these keep a broken or hostile one from building
// something unbounded.
constexpr int kMaxDepth = 8;
constexpr int kMaxItems = 1000;

void Debug(const QString& line) {
  platform::DebugLine(platform::LogCategory::Ui, line.toStdString());
}

MenuItemInfo ReadItem(const QXmlStreamAttributes& attributes) {
  MenuItemInfo item;
  for (const QXmlStreamAttribute& a : attributes) {
    const QString key = a.name().toString().toLower();
    const QString value = a.value().toString();
    if (key == QLatin1String("name")) {
      item.name = value;
    } else if (key == QLatin1String("text")) {
      item.text = value;
    } else if (key == QLatin1String("textid")) {
      item.textId = value;
    } else if (key == QLatin1String("icon")) {
      item.icon = value;
    } else if (key == QLatin1String("enabled")) {
      item.enabled = ParseBool(value, true);
    } else if (key == QLatin1String("visible")) {
      item.visible = ParseBool(value, true);
    } else if (key == QLatin1String("checkable")) {
      item.checkable = ParseBool(value, false);
    } else if (key == QLatin1String("checked")) {
      item.checked = ParseBool(value, false);
      item.checkable = item.checkable || item.checked;
    } else if (key == QLatin1String("line")) {
      item.separator = ParseBool(value, false);
    }
  }
  return item;
}

void ReadStyle(const QXmlStreamAttributes& attributes, MenuStyleInfo& style) {
  for (const QXmlStreamAttribute& a : attributes) {
    const QString key = a.name().toString().toLower();
    const QString value = a.value().toString();
    auto color = [&value](uint32_t& field) { field = ParseColor(value).value_or(field); };
    if (key == QLatin1String("width")) {
      style.width = std::max(0, ParseInt(value).value_or(0));
    } else if (key == QLatin1String("itemheight")) {
      style.itemHeight = std::max(0, ParseInt(value).value_or(0));
    } else if (key == QLatin1String("font")) {
      style.font = ParseInt(value).value_or(-1);
    } else if (key == QLatin1String("bkcolor")) {
      color(style.bkColor);
    } else if (key == QLatin1String("textcolor")) {
      color(style.textColor);
    } else if (key == QLatin1String("hottextcolor")) {
      color(style.hotTextColor);
    } else if (key == QLatin1String("hotbkcolor")) {
      color(style.hotBkColor);
    } else if (key == QLatin1String("disabledtextcolor")) {
      color(style.disabledTextColor);
    } else if (key == QLatin1String("bordercolor")) {
      color(style.borderColor);
    } else if (key == QLatin1String("linecolor")) {
      color(style.lineColor);
    }
  }
}

bool IsItemTag(QStringView tag) {
  return tag.compare(QLatin1String("MenuElement"), Qt::CaseInsensitive) == 0;
}

bool IsSeparatorTag(QStringView tag) {
  return tag.compare(QLatin1String("MenuSeparator"), Qt::CaseInsensitive) == 0 ||
         tag.compare(QLatin1String("Separator"), Qt::CaseInsensitive) == 0;
}

// Reads the children of the current element (a <Menu> or <MenuElement>)
// into items, up to its end tag.
void ReadItems(QXmlStreamReader& xml, std::vector<MenuItemInfo>& items, int depth, int& count) {
  while (xml.readNextStartElement()) {
    const QStringView tag = xml.name();
    if (count >= kMaxItems || depth >= kMaxDepth) {
      xml.skipCurrentElement();
      continue;
    }
    if (IsItemTag(tag)) {
      ++count;
      MenuItemInfo item = ReadItem(xml.attributes());
      ReadItems(xml, item.children, depth + 1, count);
      items.push_back(std::move(item));
    } else if (IsSeparatorTag(tag)) {
      ++count;
      MenuItemInfo item;
      item.separator = true;
      items.push_back(std::move(item));
      xml.skipCurrentElement();
    } else {
      xml.skipCurrentElement();
    }
  }
}

QString Css(uint32_t argb) {
  const QColor c = QColor::fromRgba(argb);
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

MenuItemInfo* FindIn(std::vector<MenuItemInfo>& items, const QString& name) {
  for (MenuItemInfo& item : items) {
    if (!item.separator && item.name == name) return &item;
    if (MenuItemInfo* found = FindIn(item.children, name)) return found;
  }
  return nullptr;
}

}  // namespace

QPoint PlaceMenu(const QPoint& at, const QSize& size, const QRect& available) {
  if (!available.isValid()) return at;
  int x = at.x();
  int y = at.y();
  if (x + size.width() > available.right() + 1) x = at.x() - size.width();
  if (y + size.height() > available.bottom() + 1) y = at.y() - size.height();
  // Larger than the room on either side: as far in as it goes.
  x = std::min(x, available.right() + 1 - size.width());
  y = std::min(y, available.bottom() + 1 - size.height());
  x = std::max(x, available.left());
  y = std::max(y, available.top());
  return QPoint(x, y);
}

CMenuWnd::CMenuWnd() = default;

CMenuWnd::~CMenuWnd() {
  if (QMenu* menu = menu_.data()) {
    menu->disconnect(this);
    menu->hide();
    menu->deleteLater();
  }
}

bool CMenuWnd::LoadFromFile(const QString& xml) {
  const QString path =
      CPaintManagerUI::ResolvePath(CResourceManager::GetInstance().ResolveResource(xml));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Debug(QStringLiteral("menu file missing: %1").arg(path));
    return false;
  }
  const QString text = QString::fromUtf8(file.readAll());
  if (!LoadFromText(text)) {
    Debug(QStringLiteral("menu file holds no <Menu>: %1").arg(path));
    return false;
  }
  return true;
}

bool CMenuWnd::LoadFromText(const QString& text) {
  QXmlStreamReader xml(text);
  std::vector<MenuItemInfo> items;
  MenuStyleInfo style;
  bool found = false;
  int count = 0;
  if (xml.readNextStartElement()) {
    if (xml.name().compare(QLatin1String("Window"), Qt::CaseInsensitive) == 0) {
      while (!found && xml.readNextStartElement()) {
        if (xml.name().compare(QLatin1String("Menu"), Qt::CaseInsensitive) == 0) {
          found = true;
          ReadStyle(xml.attributes(), style);
          ReadItems(xml, items, 0, count);
        } else {
          xml.skipCurrentElement();
        }
      }
    } else if (xml.name().compare(QLatin1String("Menu"), Qt::CaseInsensitive) == 0) {
      found = true;
      ReadStyle(xml.attributes(), style);
      ReadItems(xml, items, 0, count);
    }
  }
  if (!found || xml.hasError()) {
    if (xml.hasError()) {
      Debug(QStringLiteral("menu layout line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    }
    return false;
  }
  items_ = std::move(items);
  style_ = style;
  return true;
}

MenuItemInfo* CMenuWnd::FindItem(const QString& name) {
  return FindIn(items_, name);
}

QString CMenuWnd::StyleSheet() const {
  auto scale = [this](int v) { return manager_ != nullptr ? manager_->Scale(v) : v; };
  QString menu;
  QString item;
  QString selected;
  QString disabled;
  QString separator;
  if (style_.bkColor != 0) menu += QStringLiteral("background-color:%1;").arg(Css(style_.bkColor));
  if (style_.textColor != 0) menu += QStringLiteral("color:%1;").arg(Css(style_.textColor));
  if (style_.borderColor != 0) {
    menu += QStringLiteral("border:1px solid %1;").arg(Css(style_.borderColor));
  }
  if (style_.itemHeight > 0) {
    item += QStringLiteral("min-height:%1px;padding:0px %2px 0px %3px;")
                .arg(scale(style_.itemHeight))
                .arg(scale(20))
                .arg(scale(12));
  }
  if (style_.hotBkColor != 0) {
    selected += QStringLiteral("background-color:%1;").arg(Css(style_.hotBkColor));
  }
  if (style_.hotTextColor != 0)
    selected += QStringLiteral("color:%1;").arg(Css(style_.hotTextColor));
  if (style_.disabledTextColor != 0) {
    disabled += QStringLiteral("color:%1;").arg(Css(style_.disabledTextColor));
  }
  if (style_.lineColor != 0) {
    separator += QStringLiteral("height:1px;background:%1;margin:%2px %3px;")
                     .arg(Css(style_.lineColor))
                     .arg(scale(3))
                     .arg(scale(6));
  }
  QString sheet;
  if (!menu.isEmpty()) sheet += QStringLiteral("QMenu{%1}").arg(menu);
  if (!item.isEmpty()) sheet += QStringLiteral("QMenu::item{%1}").arg(item);
  if (!selected.isEmpty()) sheet += QStringLiteral("QMenu::item:selected{%1}").arg(selected);
  if (!disabled.isEmpty()) sheet += QStringLiteral("QMenu::item:disabled{%1}").arg(disabled);
  if (!separator.isEmpty()) sheet += QStringLiteral("QMenu::separator{%1}").arg(separator);
  return sheet;
}

void CMenuWnd::Fill(QMenu* menu, const std::vector<MenuItemInfo>& items) {
  const CResourceManager& resources = CResourceManager::GetInstance();
  for (const MenuItemInfo& entry : items) {
    if (!entry.visible) continue;
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    QString text = entry.textId.isEmpty() ? entry.text : resources.GetText(entry.textId);
    text.replace(QLatin1Char('&'), QLatin1String("&&"));  // no accelerator marks
    QIcon icon;
    if (!entry.icon.isEmpty()) {
      icon = QIcon(CPaintManagerUI::ResolvePath(resources.ResolveResource(entry.icon)));
    }
    if (!entry.children.empty()) {
      QMenu* sub = menu->addMenu(icon, text);
      // A sub-menu is a window of its own: it takes no font from the menu
      // that opens it.
      sub->setFont(menu->font());
      sub->menuAction()->setEnabled(entry.enabled);
      Fill(sub, entry.children);
      continue;
    }
    QAction* action = menu->addAction(icon, text);
    action->setEnabled(entry.enabled);
    action->setCheckable(entry.checkable);
    action->setChecked(entry.checked);
    const QString name = entry.name;
    connect(action, &QAction::triggered, this, [this, name] {
      chosen_ = name;
      // Normally the menu has already closed (and OnHidden queued Finish);
      // an item triggered on an open menu is reported when it closes.
      const QMenu* shown = menu_.data();
      if ((shown == nullptr || !shown->isVisible()) && !finishing_) {
        finishing_ = true;
        QTimer::singleShot(0, this, [this] { Finish(); });
      }
    });
  }
}

bool CMenuWnd::Show(QWidget* owner, const QPoint& globalPos) {
  Close();
  auto* menu = new QMenu(owner);
  menu->setAttribute(Qt::WA_DeleteOnClose, false);
  const QString sheet = StyleSheet();
  if (!sheet.isEmpty()) menu->setStyleSheet(sheet);
  if (manager_ != nullptr) menu->setFont(manager_->GetFont(style_.font));
  if (style_.width > 0) {
    menu->setMinimumWidth(manager_ != nullptr ? manager_->Scale(style_.width) : style_.width);
  }
  Fill(menu, items_);
  if (menu->actions().isEmpty()) {
    delete menu;
    return false;
  }
  menu_ = menu;
  chosen_.clear();
  finishing_ = false;
  connect(menu, &QMenu::aboutToHide, this, [this] { OnHidden(); });
  // The owner may take the menu with it; a self-deleting menu goes too.
  connect(menu, &QObject::destroyed, this, [this] {
    if (deleteWhenDone_ && !finishing_) deleteLater();
  });
  menu->ensurePolished();
  const QSize size = menu->sizeHint();
  QScreen* screen = QGuiApplication::screenAt(globalPos);
  if (screen == nullptr && owner != nullptr) screen = owner->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  menu->popup(PlaceMenu(globalPos, size, available));
  return true;
}

void CMenuWnd::Close() {
  if (QMenu* menu = menu_.data(); menu != nullptr && menu->isVisible()) menu->hide();
}

bool CMenuWnd::IsVisible() const {
  const QMenu* menu = menu_.data();
  return menu != nullptr && menu->isVisible();
}

void CMenuWnd::OnHidden() {
  if (finishing_) return;
  finishing_ = true;
  // The item's own trigger comes right after the menu hides; report from
  // the event loop once both have happened.
  QTimer::singleShot(0, this, [this] { Finish(); });
}

void CMenuWnd::Finish() {
  if (QMenu* menu = menu_.data(); menu != nullptr && !menu->isVisible()) {
    menu->disconnect(this);
    menu->deleteLater();
    menu_ = nullptr;
  }
  const QString chosen = chosen_;
  chosen_.clear();
  finishing_ = false;
  if (!chosen.isEmpty() && handler_) {
    // The handler may delete this object; copy what is needed first.
    const bool deleteAfter = deleteWhenDone_;
    QPointer<CMenuWnd> self(this);
    ItemHandler handler = handler_;
    handler(chosen);
    if (self && deleteAfter) deleteLater();
    return;
  }
  if (deleteWhenDone_ && menu_ == nullptr) deleteLater();
}

CMenuWnd* CMenuWnd::CreateMenu(QWidget* owner, const QString& xml, const QPoint& globalPos,
                               ItemHandler handler, CPaintManagerUI* manager) {
  auto* menu = new CMenuWnd();
  menu->SetPaintManager(manager);
  menu->SetItemHandler(std::move(handler));
  if (!menu->LoadFromFile(xml) || !menu->Show(owner, globalPos)) {
    delete menu;
    return nullptr;
  }
  menu->deleteWhenDone_ = true;
  return menu;
}

}  // namespace orvik::ui
