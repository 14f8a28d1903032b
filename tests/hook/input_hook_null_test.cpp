// Where the program does not run on an X server (here Qt's offscreen
// platform, whatever $DISPLAY says) the input hook takes nothing, and a
// display that does not open gives no backend instead of ending the program.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QGuiApplication>
#include <memory>

#include "hook/device_hook.h"
#include "platform/input_hook.h"

namespace orvik::platform {
namespace {

TEST(NullInputHook, OffscreenGrabsNothingAndWatchesNothing) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  std::unique_ptr<InputHookBackend> backend = CreateInputHookBackend();
  ASSERT_NE(backend, nullptr);
  int events = 0;
  EXPECT_FALSE(backend->GrabKeyboard([&](const RawKeyEvent&) { ++events; }));
  EXPECT_FALSE(backend->IsKeyboardGrabbed());
  EXPECT_FALSE(backend->WatchButtons([&](const RawButtonEvent&) { ++events; }));
  EXPECT_FALSE(backend->IsWatchingButtons());
  backend->ReleaseKeyboard();
  backend->StopButtons();
  EXPECT_EQ(events, 0);

  // The hook over it: the keyboard hook fails, the mouse part is not looked at.
  hook::CDeviceHook deviceHook(std::move(backend), [](std::string_view) { return 0xC000u; });
  EXPECT_EQ(deviceHook.Install(1, hook::kModeSingleKey, nullptr, true, false), 0);
  EXPECT_FALSE(deviceHook.IsInstalled());
  EXPECT_EQ(deviceHook.Install(1, hook::kModeKbMacro, nullptr, false, true), 1);
  EXPECT_FALSE(deviceHook.IsWatchingButtons());
  EXPECT_EQ(deviceHook.Uninstall(), 0);
}

TEST(NullInputHook, ADisplayThatDoesNotOpenGivesNoX11Backend) {
  // Display numbers no server uses: a socket that does not exist, a screen
  // name that is no display at all.
  EXPECT_EQ(CreateX11InputHookBackend(":65000"), nullptr);
  EXPECT_EQ(CreateX11InputHookBackend("/nonexistent/socket:0"), nullptr);
  EXPECT_EQ(CreateX11InputHookBackend("not a display"), nullptr);
}

}  // namespace
}  // namespace orvik::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
