#include "platform/input_hook.h"

namespace orvik::platform {
namespace {

// Where no desktop-wide capture exists: nothing is grabbed or watched.
class NullInputHookBackend final : public InputHookBackend {
 public:
  bool GrabKeyboard(KeySink /*sink*/) override { return false; }
  void ReleaseKeyboard() override {}
  bool IsKeyboardGrabbed() const override { return false; }
  bool WatchButtons(ButtonSink /*sink*/) override { return false; }
  void StopButtons() override {}
  bool IsWatchingButtons() const override { return false; }
};

}  // namespace

std::unique_ptr<InputHookBackend> CreateNullInputHookBackend() {
  return std::make_unique<NullInputHookBackend>();
}

}  // namespace orvik::platform
