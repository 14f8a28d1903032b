// The input hook on an X server, over a connection of its own:
//  - keyboard: an active grab of the core keyboard on the root window
//    (owner_events False, both modes asynchronous), so every key event of
//    the server comes to this connection and to no other client. The server
//    keeps the lock keys' state (Caps Lock, Num Lock) itself, so they go on
//    toggling under the grab. A held key repeats as presses only: the
//    connection asks XKB for detectable auto-repeat.
//  - mouse buttons: XInput2 raw button events of the master devices,
//    selected on the root window. With XInput 2.1 and later they come to
//    every client that selected them, whoever grabs the pointer; the
//    pointer's position is asked when the event is read.
// Events are read on the UI thread: a socket notifier on the connection
// drains Xlib's queue. Calls that wait for a reply may queue events without
// the socket becoming readable again, so they post one more drain.
//
// Errors: Xlib's error handlers are process wide. Ours, set once, handle the
// errors and the loss of our own connections and pass everything else to the
// handlers that were there before (Qt's or Xlib's). A lost connection turns
// the backend into one that grabs nothing; the process goes on.
#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug_log.h"
#include "platform/input_hook.h"

// Xlib's headers define macros (None, Bool, KeyPress...) that clash with Qt's:
// they come after every Qt header.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace orvik::platform {
namespace {

constexpr LogCategory kLog = LogCategory::Ui;

// X numbers key codes from 8; Linux input key codes from 0.
constexpr int kXKeyCodeOffset = 8;

void Log(const std::string& line) {
  if (DebugLogEnabled(kLog)) DebugLine(kLog, line);
}

const char* GrabStatusName(int status) {
  switch (status) {
    case AlreadyGrabbed:
      return "another client holds the keyboard";
    case GrabFrozen:
      return "the keyboard is frozen by another client's grab";
    case GrabNotViewable:
      return "the root window is not viewable";
    case GrabInvalidTime:
      return "invalid time";
    default:
      return "unknown status";
  }
}

bool ButtonOfX(int detail, RawButton* button) {
  switch (detail) {
    case 1:
      *button = RawButton::Left;
      return true;
    case 2:
      *button = RawButton::Middle;
      return true;
    case 3:
      *button = RawButton::Right;
      return true;
    case 8:
      *button = RawButton::Back;
      return true;
    case 9:
      *button = RawButton::Forward;
      return true;
    default:
      return false;  // wheel steps and higher buttons
  }
}

class X11InputHookBackend;

// The displays of our backends, for the process-wide handlers.
struct HandlerRegistry {
  std::mutex mutex;
  std::vector<std::pair<Display*, X11InputHookBackend*>> backends;
  XErrorHandler previousError = nullptr;
  XIOErrorHandler previousIoError = nullptr;
};

HandlerRegistry& Registry() {
  static HandlerRegistry registry;
  return registry;
}

X11InputHookBackend* BackendOf(Display* display) {
  HandlerRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  for (const auto& [d, backend] : registry.backends) {
    if (d == display) return backend;
  }
  return nullptr;
}

int OnXError(Display* display, XErrorEvent* error);
int OnXIoError(Display* display);

void InstallHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    HandlerRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.previousError = XSetErrorHandler(OnXError);
    registry.previousIoError = XSetIOErrorHandler(OnXIoError);
  });
}

class X11InputHookBackend final : public InputHookBackend {
 public:
  explicit X11InputHookBackend(Display* display);
  ~X11InputHookBackend() override;
  X11InputHookBackend(const X11InputHookBackend&) = delete;
  X11InputHookBackend& operator=(const X11InputHookBackend&) = delete;

  bool GrabKeyboard(KeySink sink) override;
  void ReleaseKeyboard() override;
  bool IsKeyboardGrabbed() const override { return grabbed_; }
  bool WatchButtons(ButtonSink sink) override;
  void StopButtons() override;
  bool IsWatchingButtons() const override { return watching_; }

  // From the handlers, on the thread that made the failing call.
  void NoteError(const XErrorEvent& error);
  void NoteConnectionLost() { lost_ = true; }

 private:
  bool SelectRawButtons(bool on);
  void ScheduleDrain();
  void Drain();
  // Hands one event to its sink; false when the sink destroyed the backend.
  bool Dispatch(XEvent& event);
  bool DispatchRawButton(XGenericEventCookie& cookie);
  void ForgetLostConnection();

  Display* display_;
  Window root_;
  int xiOpcode_ = -1;  // -1: no usable XInput2
  std::unique_ptr<QSocketNotifier> notifier_;
  KeySink keySink_;
  ButtonSink buttonSink_;
  bool grabbed_ = false;
  bool watching_ = false;
  bool lost_ = false;
  bool drainScheduled_ = false;
  int draining_ = 0;  // drains under way (a sink may spin an event loop)
  int errors_ = 0;    // protocol errors on this connection
  // Cleared by the destructor, so a drain notices a sink that destroyed us.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

int OnXError(Display* display, XErrorEvent* error) {
  if (X11InputHookBackend* backend = BackendOf(display)) {
    backend->NoteError(*error);
    return 0;
  }
  XErrorHandler previous = nullptr;
  {
    HandlerRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    previous = registry.previousError;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

int OnXIoError(Display* display) {
  // Returning lets Xlib call the display's exit handler (ours marks the
  // backend lost) instead of ending the process.
  if (BackendOf(display) != nullptr) return 0;
  XIOErrorHandler previous = nullptr;
  {
    HandlerRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    previous = registry.previousIoError;
  }
  return previous != nullptr ? previous(display) : 0;
}

void OnConnectionExit(Display* /*display*/, void* backend) {
  static_cast<X11InputHookBackend*>(backend)->NoteConnectionLost();
}

X11InputHookBackend::X11InputHookBackend(Display* display)
    : display_(display), root_(DefaultRootWindow(display)) {
  {
    HandlerRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.backends.emplace_back(display_, this);
  }
  XSetIOErrorExitHandler(display_, OnConnectionExit, this);

  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display_, True, &detectable);
  if (detectable == False) Log("input hook: no detectable auto-repeat; a held key also releases");

  int opcode = 0;
  int firstEvent = 0;
  int firstError = 0;
  if (XQueryExtension(display_, "XInputExtension", &opcode, &firstEvent, &firstError)) {
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display_, &major, &minor) == Success && !lost_ &&
        (major > 2 || (major == 2 && minor >= 1))) {
      xiOpcode_ = opcode;
    }
  }
  if (xiOpcode_ < 0) Log("input hook: no XInput 2.1; mouse buttons are not watched");

  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this, alive = alive_] {
                     if (*alive) Drain();
                   });
  if (lost_) ForgetLostConnection();
}

X11InputHookBackend::~X11InputHookBackend() {
  *alive_ = false;
  // Destroyed by a sink: the notifier is still delivering its signal, so it
  // goes once that is over.
  if (draining_ > 0) {
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }
  notifier_.reset();
  // Closing the connection ends its grab and selections as well; saying so
  // first keeps the order of requests plain.
  if (!lost_) {
    if (grabbed_) XUngrabKeyboard(display_, CurrentTime);
    if (watching_) SelectRawButtons(false);
  }
  XCloseDisplay(display_);
  HandlerRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.backends, [this](const auto& entry) { return entry.second == this; });
}

void X11InputHookBackend::NoteError(const XErrorEvent& error) {
  ++errors_;
  Log("input hook: X error " + std::to_string(error.error_code) + " on request " +
      std::to_string(error.request_code) + "." + std::to_string(error.minor_code));
}

bool X11InputHookBackend::GrabKeyboard(KeySink sink) {
  if (lost_) return false;
  // Grabbed on the window that has the focus (the capture edit's window):
  // a grab on another window moves the focus to it as far as the focus
  // events tell, and the toolkit would think its window was left.
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  const Window grabWindow = focus == None || focus == PointerRoot ? root_ : focus;
  int status = XGrabKeyboard(display_, grabWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabNotViewable && grabWindow != root_) {
    status = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  }
  ScheduleDrain();
  // A reply lost with the connection reads as success: look at the connection.
  if (lost_) {
    ForgetLostConnection();
    return false;
  }
  if (status != GrabSuccess) {
    Log(std::string("input hook: keyboard not grabbed: ") + GrabStatusName(status));
    ReleaseKeyboard();
    return false;
  }
  keySink_ = std::move(sink);
  grabbed_ = true;
  return true;
}

void X11InputHookBackend::ReleaseKeyboard() {
  keySink_ = nullptr;
  if (!grabbed_) return;
  grabbed_ = false;
  if (lost_) return;
  XUngrabKeyboard(display_, CurrentTime);
  XFlush(display_);
}

bool X11InputHookBackend::WatchButtons(ButtonSink sink) {
  if (lost_ || xiOpcode_ < 0) return false;
  if (!watching_) {
    if (!SelectRawButtons(true)) {
      if (lost_) ForgetLostConnection();
      return false;
    }
    watching_ = true;
  }
  buttonSink_ = std::move(sink);
  return true;
}

void X11InputHookBackend::StopButtons() {
  buttonSink_ = nullptr;
  if (!watching_) return;
  watching_ = false;
  if (!lost_) SelectRawButtons(false);
}

bool X11InputHookBackend::SelectRawButtons(bool on) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) {
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
  }
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof(bits);
  mask.mask = bits;
  const int errorsBefore = errors_;
  XISelectEvents(display_, root_, &mask, 1);
  if (!on) {
    XFlush(display_);
    return true;
  }
  // A refused selection comes back as an error before the sync's reply.
  XSync(display_, False);
  ScheduleDrain();
  return !lost_ && errors_ == errorsBefore;
}

void X11InputHookBackend::ScheduleDrain() {
  if (drainScheduled_ || notifier_ == nullptr) return;
  drainScheduled_ = true;
  QMetaObject::invokeMethod(
      notifier_.get(),
      [this, alive = alive_] {
        if (!*alive) return;
        drainScheduled_ = false;
        Drain();
      },
      Qt::QueuedConnection);
}

void X11InputHookBackend::Drain() {
  ++draining_;
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (!Dispatch(event)) return;  // destroyed by a sink: touch nothing
  }
  if (lost_) ForgetLostConnection();
  --draining_;
}

bool X11InputHookBackend::Dispatch(XEvent& event) {
  const std::shared_ptr<bool> alive = alive_;
  if (event.type == KeyPress || event.type == KeyRelease) {
    if (!grabbed_ || !keySink_) return true;
    RawKeyEvent key;
    key.linuxKeyCode = static_cast<int>(event.xkey.keycode) - kXKeyCodeOffset;
    key.pressed = event.type == KeyPress;
    key.timeMs = static_cast<uint32_t>(event.xkey.time);
    // A copy: the sink may replace or drop the one we keep.
    const KeySink sink = keySink_;
    sink(key);
    return *alive;
  }
  if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
    return DispatchRawButton(event.xcookie);
  }
  return true;  // MappingNotify and the like: nothing of ours
}

bool X11InputHookBackend::DispatchRawButton(XGenericEventCookie& cookie) {
  if (!XGetEventData(display_, &cookie)) return true;
  const int type = cookie.evtype;
  const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
  const int detail = raw->detail;
  const auto time = static_cast<uint32_t>(raw->time);
  XFreeEventData(display_, &cookie);

  RawButtonEvent button;
  if (type != XI_RawButtonPress && type != XI_RawButtonRelease) return true;
  if (!watching_ || !buttonSink_ || !ButtonOfX(detail, &button.button)) return true;
  button.pressed = type == XI_RawButtonPress;
  button.timeMs = time;
  Window rootReturn = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int modifiers = 0;
  // False only when the pointer is on another screen of the server; the root
  // coordinates are then those of that screen.
  XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY,
                &modifiers);
  if (lost_) return true;  // the drain forgets the connection
  button.x = rootX;
  button.y = rootY;
  const std::shared_ptr<bool> alive = alive_;
  const ButtonSink sink = buttonSink_;
  sink(button);
  return *alive;
}

void X11InputHookBackend::ForgetLostConnection() {
  if (notifier_ != nullptr && notifier_->isEnabled()) {
    Log("input hook: the X connection was lost; nothing is grabbed any more");
    notifier_->setEnabled(false);
  }
  grabbed_ = false;
  watching_ = false;
  keySink_ = nullptr;
  buttonSink_ = nullptr;
}

}  // namespace

std::unique_ptr<InputHookBackend> CreateX11InputHookBackend(const std::string& displayName) {
  InstallHandlersOnce();
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display == nullptr) {
    Log("input hook: cannot open the X display \"" + displayName + "\"");
    return nullptr;
  }
  return std::make_unique<X11InputHookBackend>(display);
}

std::unique_ptr<InputHookBackend> CreateInputHookBackend() {
  if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
    Log("input hook: not on an X server; keys are seen only while the window has the focus");
    return CreateNullInputHookBackend();
  }
  // The display Qt runs on (it may come from -display rather than $DISPLAY).
  std::string name;
  if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* qtDisplay = x11->display()) {
      if (const char* qtName = DisplayString(qtDisplay)) name = qtName;
    }
  }
  std::unique_ptr<InputHookBackend> backend = CreateX11InputHookBackend(name);
  if (backend == nullptr) return CreateNullInputHookBackend();
  return backend;
}

}  // namespace orvik::platform
