// Game events from other programs on the application link: checked against
// the current device's effects before anything changes, and then written to
// the keyboard.
#include "tests/platform/private_bus.h"
#include "tests/ui/app/keyboard_app_fixture.h"

namespace orvik::ui {
namespace {

using platform::testing::PrivateBus;
using platform::testing::RunTool;

class GameEventTest : public KeyboardIntegrationTest {
 protected:
  static void SetUpTestSuite() {
    dbus_ = new PrivateBus();
    if (!dbus_->Start()) {
      delete dbus_;
      dbus_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete dbus_;
    dbus_ = nullptr;
  }
  void SetUp() override {
    KeyboardIntegrationTest::SetUp();
    if (!dbus_) GTEST_SKIP() << "no dbus-daemon";
  }

  void OpenOnBus() {
    CMainWnd::Options options;
    options.hid = &bus_;
    options.useSystemBuses = false;
    options.linkBusAddress = dbus_->Address();
    wnd_ = std::make_unique<CMainWnd>(options);
    ASSERT_TRUE(wnd_->Create(nullptr, QStringLiteral("test")));
    wnd_->ShowWindow(true);
  }

  // A Post call from another program; true when it was answered with
  // success.
  static bool Post(const char* name, uint32_t wParam, int64_t lParam) {
    const auto result = RunTool(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--bus=") + dbus_->Address(), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=org.orvik.Link"), QStringLiteral("/org/orvik/Link"),
         QStringLiteral("org.orvik.Link.Post"), QStringLiteral("string:") + QLatin1String(name),
         QStringLiteral("uint32:%1").arg(wParam), QStringLiteral("int64:%1").arg(lParam)});
    QCoreApplication::processEvents();
    return result.exitCode == 0;
  }

  // The effect the keyboard runs: the first byte of its settings block.
  uint8_t KeyboardEffect() const { return keyboard_->ParamMemory()[1]; }

  static inline PrivateBus* dbus_ = nullptr;  // the session bus of these tests
};

TEST_F(GameEventTest, AGameEventSwitchesTheCurrentKeyboardsEffectAndNothingElseDoes) {
  // Before any device is there, no effect can be named.
  OpenOnBus();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->IsInitialised(); }));
  EXPECT_FALSE(Post("Game_Kill", 1, 3));

  Plug();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(Settled(k));
  const uint8_t before = KeyboardEffect();
  ASSERT_NE(before, 3);

  // Refused with an error reply, and the keyboard keeps its effect: an
  // event code other than 0, 1, 2; an effect the keyboard does not have; a
  // negative one; a name that is no game event.
  EXPECT_FALSE(Post("Game_Kill", 5, 3));
  EXPECT_FALSE(Post("Game_Start", 1, 31));
  EXPECT_FALSE(Post("Game_Death", 0, -1));
  EXPECT_FALSE(Post("Game_Pause", 1, 3));
  ASSERT_TRUE(Settled(k));
  EXPECT_EQ(KeyboardEffect(), before);
  EXPECT_EQ(k.driver->GetLightInfoRecord().selectItem, before);

  // Game_Kill with event code 1 and effect 3: the keyboard runs effect 3.
  EXPECT_TRUE(Post("Game_Kill", 1, 3));
  ASSERT_TRUE(test::WaitUntil([&] { return KeyboardEffect() == 3; }, 5000));
  ASSERT_TRUE(Settled(k));
  EXPECT_EQ(k.driver->GetLightInfoRecord().selectItem, 3);
  // The four names do the same, in any letter case.
  EXPECT_TRUE(Post("game_end", 2, 7));
  ASSERT_TRUE(test::WaitUntil([&] { return KeyboardEffect() == 7; }, 5000));

  // Gone with its keyboard, the effects cannot be named any more.
  keyboard_->Unplug();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->CurrentDevice() == nullptr; }));
  EXPECT_FALSE(Post("Game_Kill", 1, 3));
}

}  // namespace
}  // namespace orvik::ui
