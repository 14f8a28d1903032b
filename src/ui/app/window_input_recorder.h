// Keys and mouse buttons of the program's own windows, for a macro recording
// where the desktop's keyboard cannot be taken (a Wayland session, say):
// while it lives, every key pressed or released in one of our windows is
// reported and kept from the window (a recorded Space must not press the
// focused button), and every button pressed or released is reported and
// then delivered as usual, so the Stop button can still be clicked.
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>

#include "devices/key_capture.h"

namespace orvik::ui {

class WindowInputRecorder : public QObject {
 public:
  using KeySink = std::function<void(devices::ScanKey key, bool down)>;
  // message: the hook's button message (hook::kLeftButtonDown and so on);
  // extra: the extra button's number (1 back, 2 forward), 0 for the others.
  using ButtonSink = std::function<void(uint32_t message, uint32_t extra, QPoint global)>;

  WindowInputRecorder(KeySink keys, ButtonSink buttons);
  ~WindowInputRecorder() override;

  // The hook's message for a button going down or up; 0 for buttons a
  // macro cannot hold. *extra receives the extra button's number.
  static uint32_t ButtonMessage(Qt::MouseButton button, bool down, uint32_t* extra);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KeySink keys_;
  ButtonSink buttons_;
};

}  // namespace orvik::ui
