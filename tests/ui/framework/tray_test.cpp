// The tray icon where the desktop has no notification area (the offscreen
// platform): nothing may crash, and clicks still reach their handlers.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QSystemTrayIcon>

#include "ui/framework/tray_icon.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

QIcon SomeIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::red);
  return QIcon(pixmap);
}

TEST(TrayIconTest, WithoutANotificationAreaEverythingIsHarmless) {
  if (CTrayIcon::IsAvailable()) GTEST_SKIP() << "this desktop has a notification area";
  CTrayIcon tray;
  tray.Hide();
  tray.SetTip(QStringLiteral("early"));
  EXPECT_FALSE(tray.Show());

  EXPECT_FALSE(tray.Create(SomeIcon(), QStringLiteral("Orvik")));
  EXPECT_TRUE(tray.IsCreated());
  EXPECT_FALSE(tray.IsVisible());
  tray.SetTip(QStringLiteral("changed"));
  EXPECT_EQ(tray.GetTip(), "changed");
  EXPECT_EQ(tray.GetNative()->toolTip(), "changed");
  tray.Remove();
  EXPECT_FALSE(tray.IsCreated());
  tray.Remove();
  EXPECT_FALSE(tray.Create(QIcon(), QString()));  // no image at all
  test::Pump(5);
}

TEST(TrayIconTest, ClicksGoToTheirHandlers) {
  CTrayIcon tray;
  tray.Create(SomeIcon(), QStringLiteral("Orvik"));
  QSystemTrayIcon* native = tray.GetNative();
  ASSERT_NE(native, nullptr);
  // No handlers yet: nothing happens.
  emit native->activated(QSystemTrayIcon::Trigger);

  int left = 0;
  int right = 0;
  tray.SetLeftClickHandler([&] { ++left; });
  tray.SetRightClickHandler([&] { ++right; });
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    int left;
    int right;
  } cases[] = {
      {QSystemTrayIcon::Trigger, 1, 0},
      {QSystemTrayIcon::Context, 1, 1},
      {QSystemTrayIcon::DoubleClick, 1, 1},
      {QSystemTrayIcon::MiddleClick, 1, 1},
  };
  for (const auto& c : cases) {
    emit native->activated(c.reason);
    EXPECT_EQ(left, c.left) << c.reason;
    EXPECT_EQ(right, c.right) << c.reason;
  }
}

TEST(TrayIconTest, AHandlerMayRemoveTheIcon) {
  CTrayIcon tray;
  tray.Create(SomeIcon(), QStringLiteral("Orvik"));
  tray.SetLeftClickHandler([&] { tray.Remove(); });
  emit tray.GetNative()->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(tray.IsCreated());
  test::Pump(5);
  tray.Create(SomeIcon(), QStringLiteral("again"));
  EXPECT_TRUE(tray.IsCreated());
}

}  // namespace
}  // namespace orvik::ui
