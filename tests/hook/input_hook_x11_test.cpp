// The X11 input hook on a real X server (a private Xvfb started by
// x11_hook_test.sh): keys typed with xdotool come to the grab's sink with
// their Linux key codes and to no other client, lock keys still toggle, a
// grab held by another client makes ours fail cleanly, mouse buttons come
// with their position, a lost connection does not end the program, and the
// program's hook sends its messages over it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "hook/device_hook.h"
#include "platform/input_hook.h"

namespace orvik::platform {
namespace {

using KeyStroke = std::pair<int, bool>;  // Linux key code, pressed

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// Lets events that should not come have their chance to.
void Settle(int ms = 250) {
  WaitUntil([] { return false; }, ms);
}

// Runs a program to its end; its standard output.
QString Run(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  const bool finished = process.waitForFinished(15000);
  EXPECT_TRUE(finished) << program.toStdString() << " " << args.join(' ').toStdString();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void Xdotool(const QStringList& args) {
  Run(QStringLiteral("xdotool"), args);
}

// "on" or "off" for a lock's light, as `xset q` shows it.
QString LockLight(const QString& lock) {
  const QString report = Run(QStringLiteral("xset"), {QStringLiteral("q")});
  const QRegularExpression pattern(QRegularExpression::escape(lock) +
                                   QStringLiteral(":\\s+(on|off)"));
  const QRegularExpressionMatch match = pattern.match(report);
  return match.hasMatch() ? match.captured(1) : QStringLiteral("(not shown)");
}

// Another client with a focused window that reports the key presses it gets
// (X key codes), or that holds the keyboard and the pointer itself.
class Witness {
 public:
  explicit Witness(bool grab = false) {
    process_.start(QStringLiteral(KEY_WITNESS),
                   grab ? QStringList{QStringLiteral("--grab")} : QStringList{});
  }
  ~Witness() { Stop(); }
  Witness(const Witness&) = delete;
  Witness& operator=(const Witness&) = delete;

  bool WaitForLine(const QString& line) {
    return WaitUntil([&] {
      Read();
      return lines_.contains(line);
    });
  }
  QStringList Presses() {
    Read();
    return lines_.filter(QRegularExpression(QStringLiteral("^press ")));
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  void Read() {
    while (process_.canReadLine()) lines_ << QString::fromLocal8Bit(process_.readLine()).trimmed();
  }

  QProcess process_;
  QStringList lines_;
};

// A key sink that keeps what it gets.
InputHookBackend::KeySink KeepKeys(std::vector<KeyStroke>* into) {
  return [into](const RawKeyEvent& event) {
    EXPECT_NE(event.timeMs, 0u) << "the server's time of the event";
    into->emplace_back(event.linuxKeyCode, event.pressed);
  };
}

InputHookBackend::ButtonSink KeepButtons(std::vector<RawButtonEvent>* into) {
  return [into](const RawButtonEvent& event) { into->push_back(event); };
}

class X11InputHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    backend_ = CreateInputHookBackend();
    ASSERT_NE(backend_, nullptr);
  }

  std::unique_ptr<InputHookBackend> backend_;
};

TEST_F(X11InputHookTest, KeysComeToTheSinkAndToNoOtherClientWhileGrabbed) {
  Witness witness;
  ASSERT_TRUE(witness.WaitForLine(QStringLiteral("ready")));
  Xdotool({QStringLiteral("key"), QStringLiteral("b")});
  ASSERT_TRUE(WaitUntil([&] { return witness.Presses().size() == 1; }))
      << "the other client does not get keys even without a grab";

  std::vector<KeyStroke> keys;
  ASSERT_TRUE(backend_->GrabKeyboard(KeepKeys(&keys)));
  EXPECT_TRUE(backend_->IsKeyboardGrabbed());
  // Right Ctrl by its X key code: for the key sym xdotool presses Left Ctrl
  // first (the first key of the control modifier). It releases Alt+Tab in
  // the order it pressed them.
  Xdotool({QStringLiteral("key"), QStringLiteral("a"), QStringLiteral("105"),
           QStringLiteral("Insert"), QStringLiteral("KP_Divide"), QStringLiteral("alt+Tab"),
           QStringLiteral("Super_L"), QStringLiteral("F10")});
  const std::vector<KeyStroke> expected = {
      {30, true},  {30, false},                             // a
      {97, true},  {97, false},                             // Right Ctrl
      {110, true}, {110, false},                            // Insert
      {98, true},  {98, false},                             // keypad /
      {56, true},  {15, true},   {56, false}, {15, false},  // Alt+Tab
      {125, true}, {125, false},                            // Super
      {68, true},  {68, false},                             // F10
  };
  ASSERT_TRUE(WaitUntil([&] { return keys.size() >= expected.size(); }));
  Settle();
  EXPECT_EQ(keys, expected);

  backend_->ReleaseKeyboard();
  EXPECT_FALSE(backend_->IsKeyboardGrabbed());
  Xdotool({QStringLiteral("key"), QStringLiteral("c")});
  ASSERT_TRUE(WaitUntil([&] { return witness.Presses().size() >= 2; }));
  Settle();
  // X key codes: b 56, c 54; nothing typed under the grab came in between.
  EXPECT_EQ(witness.Presses(),
            (QStringList{QStringLiteral("press 56"), QStringLiteral("press 54")}));
  EXPECT_EQ(keys.size(), expected.size()) << "a key came after the release";
}

TEST_F(X11InputHookTest, AHeldKeyRepeatsAsPressesWithoutReleases) {
  std::vector<KeyStroke> keys;
  ASSERT_TRUE(backend_->GrabKeyboard(KeepKeys(&keys)));
  // The server repeats after 660 ms, 25 times a second.
  Xdotool({QStringLiteral("keydown"), QStringLiteral("a"), QStringLiteral("sleep"),
           QStringLiteral("1.2"), QStringLiteral("keyup"), QStringLiteral("a")});
  ASSERT_TRUE(WaitUntil([&] { return !keys.empty() && !keys.back().second; }));
  ASSERT_GE(keys.size(), 4u) << "no repeat";
  for (size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i], KeyStroke(30, true)) << i;
  EXPECT_EQ(keys.back(), KeyStroke(30, false));
}

TEST_F(X11InputHookTest, LockKeysStillToggleWhileGrabbed) {
  std::vector<KeyStroke> keys;
  ASSERT_TRUE(backend_->GrabKeyboard(KeepKeys(&keys)));
  struct Lock {
    const char* keysym;
    const char* light;
    int linuxKeyCode;
  };
  for (const Lock& lock : {Lock{"Caps_Lock", "Caps Lock", 58}, Lock{"Num_Lock", "Num Lock", 69}}) {
    SCOPED_TRACE(lock.keysym);
    const QString light = QString::fromLatin1(lock.light);
    ASSERT_EQ(LockLight(light), QStringLiteral("off"));
    keys.clear();
    Xdotool({QStringLiteral("key"), QString::fromLatin1(lock.keysym)});
    ASSERT_TRUE(WaitUntil([&] { return keys.size() == 2; }));
    EXPECT_EQ(keys,
              (std::vector<KeyStroke>{{lock.linuxKeyCode, true}, {lock.linuxKeyCode, false}}));
    EXPECT_EQ(LockLight(light), QStringLiteral("on"));
    Xdotool({QStringLiteral("key"), QString::fromLatin1(lock.keysym)});
    ASSERT_TRUE(WaitUntil([&] { return keys.size() == 4; }));
    EXPECT_EQ(LockLight(light), QStringLiteral("off"));
  }
  EXPECT_TRUE(backend_->IsKeyboardGrabbed());
}

TEST_F(X11InputHookTest, AGrabHeldByAnotherClientMakesOursFailCleanly) {
  Witness holder(/*grab=*/true);
  ASSERT_TRUE(holder.WaitForLine(QStringLiteral("grabbed")));
  std::vector<KeyStroke> keys;
  EXPECT_FALSE(backend_->GrabKeyboard(KeepKeys(&keys)));
  EXPECT_FALSE(backend_->IsKeyboardGrabbed());

  // The buttons are still seen while the other client holds the pointer.
  std::vector<RawButtonEvent> buttons;
  ASSERT_TRUE(backend_->WatchButtons(KeepButtons(&buttons)));
  Xdotool({QStringLiteral("key"), QStringLiteral("b"), QStringLiteral("mousemove"),
           QStringLiteral("50"), QStringLiteral("60"), QStringLiteral("click"),
           QStringLiteral("1")});
  ASSERT_TRUE(WaitUntil([&] { return buttons.size() == 2; }));
  EXPECT_EQ(buttons[0].button, RawButton::Left);
  EXPECT_EQ(buttons[0].x, 50);
  EXPECT_EQ(buttons[0].y, 60);
  ASSERT_TRUE(WaitUntil([&] { return holder.Presses().size() == 1; }));
  EXPECT_TRUE(keys.empty());

  // Once the other client is gone the keyboard can be taken, and only keys
  // typed from then on come.
  holder.Stop();
  ASSERT_TRUE(WaitUntil([&] { return backend_->GrabKeyboard(KeepKeys(&keys)); }));
  Xdotool({QStringLiteral("key"), QStringLiteral("a")});
  ASSERT_TRUE(WaitUntil([&] { return keys.size() == 2; }));
  Settle();
  EXPECT_EQ(keys, (std::vector<KeyStroke>{{30, true}, {30, false}}));
}

TEST_F(X11InputHookTest, MouseButtonsComeWithTheirStateAndThePointersPosition) {
  std::vector<RawButtonEvent> got;
  ASSERT_TRUE(backend_->WatchButtons(KeepButtons(&got)));
  EXPECT_TRUE(backend_->IsWatchingButtons());
  struct Click {
    int x;
    int y;
    int xButton;
    RawButton button;
  };
  const Click clicks[] = {
      {100, 200, 1, RawButton::Left},     {640, 480, 8, RawButton::Back},
      {641, 481, 9, RawButton::Forward},  {0, 0, 3, RawButton::Right},
      {1279, 1023, 2, RawButton::Middle},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.xButton);
    got.clear();
    // One click at a time: the position is the pointer's when the event is read.
    Xdotool({QStringLiteral("mousemove"), QString::number(c.x), QString::number(c.y),
             QStringLiteral("click"), QString::number(c.xButton)});
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 2; }));
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(got[i].button, c.button);
      EXPECT_EQ(got[i].pressed, i == 0);
      EXPECT_EQ(got[i].x, c.x);
      EXPECT_EQ(got[i].y, c.y);
    }
    EXPECT_LE(got[0].timeMs, got[1].timeMs);
  }

  // Wheel steps and buttons past 9 are not buttons of ours.
  got.clear();
  Xdotool({QStringLiteral("click"), QStringLiteral("4"), QStringLiteral("click"),
           QStringLiteral("5"), QStringLiteral("click"), QStringLiteral("10"),
           QStringLiteral("click"), QStringLiteral("3")});
  ASSERT_TRUE(WaitUntil([&] { return got.size() >= 2; }));
  Settle();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].button, RawButton::Right);

  // Stopped, nothing comes; watched again, only what follows.
  backend_->StopButtons();
  EXPECT_FALSE(backend_->IsWatchingButtons());
  got.clear();
  Xdotool({QStringLiteral("click"), QStringLiteral("1")});
  Settle();
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(backend_->WatchButtons(KeepButtons(&got)));
  Xdotool({QStringLiteral("click"), QStringLiteral("8")});
  ASSERT_TRUE(WaitUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].button, RawButton::Back);
}

TEST_F(X11InputHookTest, ASinkMayDestroyTheBackendAndTheGrabEndsWithIt) {
  Witness witness;
  ASSERT_TRUE(witness.WaitForLine(QStringLiteral("ready")));
  int calls = 0;
  ASSERT_TRUE(backend_->GrabKeyboard([&](const RawKeyEvent&) {
    ++calls;
    backend_.reset();
  }));
  // Four events wait on the connection when the first destroys the backend.
  Xdotool({QStringLiteral("key"), QStringLiteral("a"), QStringLiteral("b")});
  ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
  Settle();
  EXPECT_EQ(calls, 1);
  Xdotool({QStringLiteral("key"), QStringLiteral("c")});
  ASSERT_TRUE(WaitUntil([&] { return !witness.Presses().isEmpty(); }));
  EXPECT_EQ(witness.Presses(), QStringList{QStringLiteral("press 54")});
}

// A server of its own that goes away under the backend.
TEST(X11InputHookConnection, ALostConnectionGrabsNothingAndTheProgramGoesOn) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  ASSERT_FALSE(xvfb.isEmpty());
  QProcess server;
  server.setStandardErrorFile(QProcess::nullDevice());
  // Xvfb picks a free display and writes its number once it takes clients.
  server.start(xvfb,
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("640x480x24")});
  ASSERT_TRUE(WaitUntil([&] { return server.canReadLine(); }, 10000));
  const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();

  std::unique_ptr<InputHookBackend> backend = CreateX11InputHookBackend(display.toStdString());
  ASSERT_NE(backend, nullptr) << display.toStdString();
  int events = 0;
  ASSERT_TRUE(backend->GrabKeyboard([&](const RawKeyEvent&) { ++events; }));
  ASSERT_TRUE(backend->WatchButtons([&](const RawButtonEvent&) { ++events; }));

  server.kill();
  ASSERT_TRUE(server.waitForFinished(5000));
  ASSERT_TRUE(WaitUntil([&] { return !backend->IsKeyboardGrabbed(); }));
  EXPECT_FALSE(backend->IsWatchingButtons());
  EXPECT_FALSE(backend->GrabKeyboard([&](const RawKeyEvent&) { ++events; }));
  EXPECT_FALSE(backend->WatchButtons([&](const RawButtonEvent&) { ++events; }));
  backend->ReleaseKeyboard();
  backend->StopButtons();
  Settle();
  backend.reset();
  EXPECT_EQ(events, 0);

  // The program's own display is untouched.
  std::unique_ptr<InputHookBackend> desktop = CreateInputHookBackend();
  EXPECT_TRUE(desktop->GrabKeyboard([](const RawKeyEvent&) {}));
}

// The program's hook over the desktop's backend, as the key panel and the
// macro editor use it.
struct RecordingTarget : hook::HookTarget {
  void OnKeyHookMessage(uint32_t message, uint32_t wParam, hook::KeyHookRecord record) override {
    keys.push_back({message, wParam, record});
    if (uninstallOnKeyDown && wParam == hook::kKeyDown) owner->Uninstall();
  }
  void OnMouseHookMessage(uint32_t message, uint32_t wParam,
                          hook::MouseHookRecord record) override {
    mice.push_back({message, wParam, record});
  }
  struct Key {
    uint32_t message;
    uint32_t wParam;
    hook::KeyHookRecord record;
  };
  struct Mouse {
    uint32_t message;
    uint32_t wParam;
    hook::MouseHookRecord record;
  };
  hook::CDeviceHook* owner = nullptr;
  bool uninstallOnKeyDown = false;
  std::vector<Key> keys;
  std::vector<Mouse> mice;
};

TEST_F(X11InputHookTest, TheProgramsHookCapturesAKeyAndRecordsAMacro) {
  uint32_t next = 0xC000;
  hook::CDeviceHook deviceHook(std::move(backend_), [&](std::string_view) { return next++; });

  // Key capture: the first key down ends it from the target's own callback.
  RecordingTarget capture;
  capture.owner = &deviceHook;
  capture.uninstallOnKeyDown = true;
  ASSERT_EQ(deviceHook.Install(0, hook::kModeSingleKey, &capture, true, false), 1);
  Xdotool({QStringLiteral("key"), QStringLiteral("105"), QStringLiteral("b")});  // Right Ctrl, b
  ASSERT_TRUE(WaitUntil([&] { return !capture.keys.empty(); }));
  Settle();
  ASSERT_EQ(capture.keys.size(), 1u);
  EXPECT_EQ(capture.keys[0].message, deviceHook.MessageNumber("WM_HOOK_KEY_SINGLEKEY_MSG"));
  EXPECT_EQ(capture.keys[0].record.vkCode, 0xA3u);
  EXPECT_EQ(capture.keys[0].record.scanCode, 0x1Du);
  EXPECT_EQ(capture.keys[0].record.flags, hook::kKeyExtended);
  EXPECT_FALSE(deviceHook.IsInstalled());

  // Macro recording: keys and mouse buttons.
  RecordingTarget recorder;
  ASSERT_EQ(deviceHook.Install(0, hook::kModeKbMacro, &recorder, true, true), 1);
  Xdotool({QStringLiteral("key"), QStringLiteral("alt+Tab")});
  Xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("310"),
           QStringLiteral("click"), QStringLiteral("8")});
  ASSERT_TRUE(WaitUntil([&] { return recorder.keys.size() >= 4 && recorder.mice.size() >= 2; }));
  Settle();
  const uint32_t keyMessage = deviceHook.MessageNumber("WM_HOOK_KEY_KBMACRO_MSG");
  struct Expected {
    uint32_t wParam;
    uint32_t vkCode;
    uint32_t scanCode;
    uint32_t flags;
  };
  const Expected keys[] = {
      {hook::kSysKeyDown, 0xA4, 0x38, 0},
      {hook::kSysKeyDown, 0x09, 0x0F, 0},
      {hook::kSysKeyUp, 0xA4, 0x38, hook::kKeyReleased},
      {hook::kKeyUp, 0x09, 0x0F, hook::kKeyReleased},  // Alt is up by now
  };
  ASSERT_EQ(recorder.keys.size(), std::size(keys));
  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.keys[i].message, keyMessage);
    EXPECT_EQ(recorder.keys[i].wParam, keys[i].wParam);
    EXPECT_EQ(recorder.keys[i].record.vkCode, keys[i].vkCode);
    EXPECT_EQ(recorder.keys[i].record.scanCode, keys[i].scanCode);
    EXPECT_EQ(recorder.keys[i].record.flags, keys[i].flags);
  }
  ASSERT_EQ(recorder.mice.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(recorder.mice[i].message, deviceHook.MessageNumber("WM_HOOK_KEY_MSMACRO_MSG"));
    EXPECT_EQ(recorder.mice[i].wParam, i == 0 ? hook::kExtraButtonDown : hook::kExtraButtonUp);
    EXPECT_EQ(recorder.mice[i].record.x, 300);
    EXPECT_EQ(recorder.mice[i].record.y, 310);
    EXPECT_EQ(recorder.mice[i].record.mouseData, hook::kExtraButtonBack << 16);
  }
  EXPECT_EQ(deviceHook.Uninstall(), 1);
  EXPECT_FALSE(deviceHook.IsWatchingButtons());
}

}  // namespace
}  // namespace orvik::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
