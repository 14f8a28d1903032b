/*
 * A fixed table pairs each driven device kind with its page layout tag, its page factory and its
 * driver factory. Lookups by kind and by tag both scan the table in order and return the first
 * match.
 */
#include "ui/pages/register_pages.h"

#include <array>

#include "devices/corvane_keyboard_device.h"
#include "ui/pages/keyboard_page.h"

namespace orvik::ui {
namespace {

template <typename Page>
CControlUI* MakePage() {
  return new Page();
}

template <typename Driver>
std::unique_ptr<devices::CCorvaneUSBDevice> MakeDriver(platform::HidPlatform* platform) {
  return std::make_unique<Driver>(platform);
}

constexpr std::array kDriven{
    KindClasses{kinds::DeviceKind::Keyboard, "CorvaneKeyboardDevice", &MakePage<CKeyboardPageUI>,
                &MakeDriver<devices::CCorvaneKeyboardDevice>},
};

}  // namespace

std::span<const KindClasses> DrivenKinds() { return kDriven; }

const KindClasses* FindKindClasses(kinds::DeviceKind kind) {
  const kinds::KindRegistration* registration = kinds::FindKind(kind);
  // A kind with no registration is never driven.
  if (registration == nullptr) return nullptr;
  for (const KindClasses& classes : kDriven) {
    // Matches the registration's kind, not the kind asked for, so a kind registered under another
    // kind gets that kind's classes.
    if (classes.kind == registration->kind) return &classes;
  }
  return nullptr;
}

CControlUI* CreateDevicePage(const QString& tag) {
  for (const KindClasses& classes : kDriven) {
    // Tags match regardless of case.
    if (tag.compare(QLatin1String(classes.pageTag), Qt::CaseInsensitive) == 0) {
      return classes.createPage();
    }
  }
  return nullptr;
}

}  // namespace orvik::ui
