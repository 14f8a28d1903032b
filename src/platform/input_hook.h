// The desktop's keyboard and mouse buttons while the program captures a key
// or records a macro: every key press and release of the whole desktop comes
// to the program and to no other program (Alt+Tab and the Super key
// included), and every mouse button press and release of the desktop is
// reported with the pointer's position.
//
// On an X server (the program runs on Qt's "xcb" platform and the display
// opens) the backend holds a connection of its own to the program's display:
// an active keyboard grab on the root window, and XInput2 raw button events
// of the master pointer. Elsewhere (a Wayland session, the offscreen
// platform, no display) the backend grabs nothing and GrabKeyboard and
// WatchButtons return false; the program then only sees the keys its own
// window gets.
//
// Threading: create, use and destroy a backend on the thread that runs the Qt
// event loop (a QGuiApplication must exist). The sinks run on that thread,
// from the event loop, one event per call. A sink may call any member of the
// backend (release the keyboard, grab it again with another sink, stop the
// buttons); the backend stays usable if the sink destroys it, but then no
// further event of the same batch is delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvik::platform {

struct RawKeyEvent {
  int linuxKeyCode = 0;  // KEY_* of linux/input-event-codes.h (the X key code minus 8)
  bool pressed = false;  // a held key repeats its presses, with no release in between
  uint32_t timeMs = 0;   // the server's clock
};

// Mouse buttons as X numbers them: 1 left, 2 middle, 3 right, 8 back, 9
// forward. Wheel steps (4..7) and higher buttons are not reported.
enum class RawButton { Left, Middle, Right, Back, Forward };

struct RawButtonEvent {
  RawButton button = RawButton::Left;
  bool pressed = false;
  int32_t x = 0;  // the pointer on the whole desktop (root window coordinates)
  int32_t y = 0;
  uint32_t timeMs = 0;
};

class InputHookBackend {
 public:
  using KeySink = std::function<void(const RawKeyEvent&)>;
  using ButtonSink = std::function<void(const RawButtonEvent&)>;

  virtual ~InputHookBackend() = default;

  // Takes the keyboard of the whole desktop: from now on every key event goes
  // to sink and to no other program. False when the keyboard cannot be taken
  // (no X server, another program holds it); then nothing is grabbed. While
  // grabbed, a second call only replaces the sink.
  virtual bool GrabKeyboard(KeySink sink) = 0;
  // Gives the keyboard back; no key event reaches the sink after it.
  virtual void ReleaseKeyboard() = 0;
  virtual bool IsKeyboardGrabbed() const = 0;

  // Reports every mouse button press and release of the desktop to sink,
  // without taking the buttons from anyone. False when impossible (no X
  // server, no XInput 2.1). While watching, a second call only replaces the
  // sink.
  virtual bool WatchButtons(ButtonSink sink) = 0;
  virtual void StopButtons() = 0;
  virtual bool IsWatchingButtons() const = 0;
};

// The X11 backend when the program runs on an X server, otherwise one on
// which GrabKeyboard and WatchButtons return false.
std::unique_ptr<InputHookBackend> CreateInputHookBackend();

// The backend that grabs nothing.
std::unique_ptr<InputHookBackend> CreateNullInputHookBackend();

// The X11 backend on the display of that name ("" for $DISPLAY), whatever
// platform Qt runs on; nullptr when the display does not open. Needs a
// QCoreApplication on the calling thread.
std::unique_ptr<InputHookBackend> CreateX11InputHookBackend(const std::string& displayName);

}  // namespace orvik::platform
