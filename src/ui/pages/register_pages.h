// The device pages, by the root tag of their layouts.
#pragma once

#include <QString>

namespace orvik::ui {

class CControlUI;

// The page a layout's root tag names ("CorvaneKeyboardDevice"); null for
// any other tag.
CControlUI* CreateDevicePage(const QString& tag);

}  // namespace orvik::ui
