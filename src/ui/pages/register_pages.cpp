#include "ui/pages/register_pages.h"

#include "ui/pages/keyboard_page.h"

namespace orvik::ui {

CControlUI* CreateDevicePage(const QString& tag) {
  if (tag.compare(QLatin1String("CorvaneKeyboardDevice"), Qt::CaseInsensitive) == 0) {
    return new CKeyboardPageUI();
  }
  return nullptr;
}

}  // namespace orvik::ui
