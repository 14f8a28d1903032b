#include "ui/app/window_input_recorder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "hook/device_hook.h"

namespace orvik::ui {
namespace {

// X and Wayland key codes are the kernel's key codes plus 8.
constexpr int kXKeyCodeOffset = 8;

}  // namespace

WindowInputRecorder::WindowInputRecorder(KeySink keys, ButtonSink buttons)
    : keys_(std::move(keys)), buttons_(std::move(buttons)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

WindowInputRecorder::~WindowInputRecorder() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

uint32_t WindowInputRecorder::ButtonMessage(Qt::MouseButton button, bool down, uint32_t* extra) {
  *extra = 0;
  switch (button) {
    case Qt::LeftButton:
      return down ? hook::kLeftButtonDown : hook::kLeftButtonUp;
    case Qt::RightButton:
      return down ? hook::kRightButtonDown : hook::kRightButtonUp;
    case Qt::MiddleButton:
      return down ? hook::kMiddleButtonDown : hook::kMiddleButtonUp;
    case Qt::BackButton:
      *extra = hook::kExtraButtonBack;
      return down ? hook::kExtraButtonDown : hook::kExtraButtonUp;
    case Qt::ForwardButton:
      *extra = hook::kExtraButtonForward;
      return down ? hook::kExtraButtonDown : hook::kExtraButtonUp;
    default:
      return 0;
  }
}

bool WindowInputRecorder::eventFilter(QObject* watched, QEvent* event) {
  // A window gets each input event once, before the widget it is meant
  // for; the widgets' copies are not looked at, or events would count twice.
  if (!watched || !watched->isWindowType()) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key's repeats are the recorder's to drop; they are never typed.
      const int linuxKey = static_cast<int>(key->nativeScanCode()) - kXKeyCodeOffset;
      if (const auto scan = devices::ScanKeyOfLinuxKey(linuxKey); scan && keys_) {
        keys_(*scan, event->type() == QEvent::KeyPress);
      }
      return true;
    }
    case QEvent::ShortcutOverride:
      return true;
    // A double click's second press comes as a press and then a double
    // click: the press is the one recorded.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      uint32_t extra = 0;
      const uint32_t message =
          ButtonMessage(mouse->button(), event->type() == QEvent::MouseButtonPress, &extra);
      if (message != 0 && buttons_) buttons_(message, extra, mouse->globalPosition().toPoint());
      return false;
    }
    default:
      return false;
  }
}

}  // namespace orvik::ui
