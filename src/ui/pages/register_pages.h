// The classes attached to each registered kind (kinds/device_kinds.h): its
// driver and its page. A kind without an entry here is described but not
// driven: its bar item and page are not made.
#pragma once

#include <QString>

#include <span>

#include "devices/device_registry.h"
#include "kinds/device_kinds.h"

namespace orvik::ui {

class CControlUI;

struct KindClasses {
  kinds::DeviceKind kind;
  // The root tag of the kind's page layout, which makes the page.
  const char* pageTag;
  CControlUI* (*createPage)();
  devices::DriverFactory createDriver;
};

// Every driven kind.
std::span<const KindClasses> DrivenKinds();
// The classes of a kind (a mouse through its receiver is a mouse); null
// when the kind is not driven.
const KindClasses* FindKindClasses(kinds::DeviceKind kind);

// The page a layout's root tag names ("CorvaneKeyboardDevice"); null for
// any other tag.
CControlUI* CreateDevicePage(const QString& tag);

}  // namespace orvik::ui
