/*
 * Turns the desktop's raw key and button events into numbered messages for a HookTarget. The
 * constructor registers each name of HookMessageNames and keeps its number at the same index. The
 * per-mode tables give a mode's message name, and MessageNumber maps that name to its number.
 * Install grabs the keyboard and/or watches the buttons, sending backend events to OnKey and
 * OnButton, which build records and call the target. Keys use mode_ and target_, buttons use their
 * own mouseMode_ and mouseTarget_, and the Alt flags carry state across key events.
 */
#include "hook/device_hook.h"

#include <string>
#include <utility>

#include "devices/key_captions.h"
#include "devices/key_capture.h"
#include "platform/debug_log.h"

namespace orvik::hook {
namespace {

constexpr platform::LogCategory kLog = platform::LogCategory::Ui;

// Linux input key codes the message code depends on.
constexpr int kLinuxLeftAlt = 56;
constexpr int kLinuxRightAlt = 100;
constexpr int kLinuxF10 = 68;

struct ModeMessage {
  int mode;
  std::string_view name;
};

// The lookup compares a whole mode with each entry, so a combined mode such as 12 (4|8) matches no
// entry and sends nothing.
constexpr ModeMessage kKeyMessages[] = {
    {kModeSingleKey, "WM_HOOK_KEY_SINGLEKEY_MSG"},
    {kModeHitKey, "WM_HOOK_KEY_HITKEY_MSG"},
    {kModeKbMacro, "WM_HOOK_KEY_KBMACRO_MSG"},
    {kModeKbMacroPrevious, "WM_HOOK_KEY_KBMACROPREVIOUS_MSG"},
    {kModeKbMacroLater, "WM_HOOK_KEY_KBMACROLATER_MSG"},
    {kModeKbMacroSingle, "WM_HOOK_KEY_KBMACROSINGLE_MSG"},
    {kModeMouSingleKey, "WM_HOOK_MOU_SINGLEKEY_MSG"},
    {kModeMouHitKey, "WM_HOOK_MOU_HITKEY_MSG"},
    {kModeMouKbMacro, "WM_HOOK_MOU_KBMACRO_MSG"},
};

// Only the four keyboard macro modes send button messages; mode 256 or 1024 gives no mouse
// message.
constexpr ModeMessage kMouseMessages[] = {
    {kModeKbMacro, "WM_HOOK_KEY_MSMACRO_MSG"},
    {kModeKbMacroPrevious, "WM_HOOK_KEY_MSMACROPREVIOUS_MSG"},
    {kModeKbMacroLater, "WM_HOOK_KEY_MSMACROLATER_MSG"},
    {kModeKbMacroSingle, "WM_HOOK_KEY_MSMACROSINGLE_MSG"},
};

std::string_view NameOfMode(const ModeMessage* begin, const ModeMessage* end, int mode) {
  for (const ModeMessage* m = begin; m != end; ++m) {
    if (m->mode == mode) return m->name;
  }
  return {};
}

}  // namespace

const std::array<std::string_view, kHookMessageCount>& HookMessageNames() {
  // The index order matters: numbers_[i] holds the number of kNames[i]. MessageNumber returns the
  // first match, so the doubled name resolves at index 14.
  static constexpr std::array<std::string_view, kHookMessageCount> kNames{
      "WM_HOOK_KEY_SINGLEKEY_MSG",
      "WM_HOOK_KEY_HITKEY_MSG",
      "WM_HOOK_KEY_KBMACRO_MSG",
      "WM_HOOK_KEY_MSMACRO_MSG",
      "WM_HOOK_KEY_KBMACROSINGLE_MSG",
      "WM_HOOK_KEY_KBMACROPREVIOUS_MSG",
      "WM_HOOK_KEY_KBMACROLATER_MSG",
      "WM_HOOK_MOU_SINGLEKEY_MSG",
      "WM_HOOK_MOU_HITKEY_MSG",
      "WM_HOOK_MOU_KBMACRO_MSG",
      "WM_HOOK_MOU_MSMACRO_MSG",
      "WM_HOOK_KEY_MSMACROSINGLE_MSG",
      "WM_HOOK_KEY_MSMACROPREVIOUS_MSG",
      "WM_HOOK_KEY_MSMACROLATER_MSG",
      "UWM_MOUSERBUTTONDOWN_USER_MSG",
      "UWM_MOUSELBUTTONUP_USER_MSG",
      "UWM_MOUSELBUTTONDOWN_USER_MSG",
      "UWM_MOUSERBUTTONUP_USER_MSG",
      "UWM_MOUSERBUTTONDOWN_USER_MSG",  // a second time, as it always was
      "UWM_MOUSEMOVE_USER_MSG",
      "Game_Start",
      "Game_End",
      "Game_Kill",
      "Game_Death",
  };
  return kNames;
}

CDeviceHook::CDeviceHook(std::unique_ptr<platform::InputHookBackend> backend,
                         RegisterName registerName)
    : backend_(std::move(backend)) {
  // After this backend_ is never null, which is why no other method checks it.
  if (backend_ == nullptr) backend_ = platform::CreateNullInputHookBackend();
  // Without a registerName, numbers_ stays all zero, so every message resolves to 0 and none is
  // sent.
  if (!registerName) return;
  const auto& names = HookMessageNames();
  for (size_t i = 0; i < names.size(); ++i) numbers_[i] = registerName(names[i]);
}

CDeviceHook::~CDeviceHook() {
  Uninstall();
}

int CDeviceHook::Install(int value, int mode, HookTarget* target, bool useOwnKeyboardHook,
                         bool useLibraryHook) {
  // The grab is released before a new attempt, so a failed grab leaves the keyboard released
  // rather than grabbed with the old mode.
  if (grabbed_) {
    backend_->ReleaseKeyboard();
    grabbed_ = false;
  }
  if (useOwnKeyboardHook) {
    // Keys held before the grab are not known; their releases still come.
    leftAltDown_ = false;
    rightAltDown_ = false;
    // The sink captures this; the destructor's Uninstall releases the grab before the hook goes
    // away.
    if (!backend_->GrabKeyboard([this](const platform::RawKeyEvent& event) { OnKey(event); })) {
      if (platform::DebugLogEnabled(kLog)) {
        platform::DebugLine(
            kLog, "hook: the keyboard cannot be taken (mode " + std::to_string(mode) + ")");
      }
      return 0;
    }
    grabbed_ = true;
  }
  if (useLibraryHook) {
    // mouseMode_ and mouseTarget_ are set before the watch starts, so a watch already running
    // picks up the new mode at once.
    mouseMode_ = mode;
    mouseTarget_ = target;
    if (!backend_->WatchButtons(
            [this](const platform::RawButtonEvent& event) { OnButton(event); }) &&
        platform::DebugLogEnabled(kLog)) {
      platform::DebugLine(kLog, "hook: the mouse buttons cannot be watched");
    }
  }
  value_ = value;
  target_ = target;
  mode_ = mode;
  return 1;
}

// The stored mode, value and target stay as they were, so Mode() and Value() still report the last
// Install.
int CDeviceHook::Uninstall() {
  int result = 0;
  if (grabbed_) {
    backend_->ReleaseKeyboard();
    grabbed_ = false;
    result = 1;
  }
  backend_->StopButtons();
  return result;
}

bool CDeviceHook::IsInstalled() const {
  return grabbed_ && backend_->IsKeyboardGrabbed();
}

bool CDeviceHook::IsWatchingButtons() const {
  return backend_->IsWatchingButtons();
}

uint32_t CDeviceHook::MessageNumber(std::string_view name) const {
  const auto& names = HookMessageNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return numbers_[i];
  }
  return 0;
}

uint32_t CDeviceHook::KeyMessageOfMode(int mode) const {
  const std::string_view name = NameOfMode(std::begin(kKeyMessages), std::end(kKeyMessages), mode);
  return name.empty() ? 0 : MessageNumber(name);
}

uint32_t CDeviceHook::MouseMessageOfMode(int mode) const {
  const std::string_view name =
      NameOfMode(std::begin(kMouseMessages), std::end(kMouseMessages), mode);
  return name.empty() ? 0 : MessageNumber(name);
}

void CDeviceHook::OnKey(const platform::RawKeyEvent& event) {
  const int code = event.linuxKeyCode;
  // The system codes while an Alt key is down (before this event), for an
  // Alt key's own press and release, and for F10.
  const bool isAlt = code == kLinuxLeftAlt || code == kLinuxRightAlt;
  // system is computed before the Alt flags change. Pressing LeftAlt (56) sends 0x104, and a key
  // pressed while it is held also sends 0x104. Releasing Alt sends 0x105, and a later key release
  // sends 0x101.
  const bool system = isAlt || leftAltDown_ || rightAltDown_ || code == kLinuxF10;
  if (code == kLinuxLeftAlt) leftAltDown_ = event.pressed;
  if (code == kLinuxRightAlt) rightAltDown_ = event.pressed;

  KeyHookRecord record;
  // A key the key table has no row for (F13, media keys, ...) still comes,
  // with scan code and virtual key 0: macro recording and key capture skip
  // it, and the desktop never sees it while the keyboard is taken.
  if (const std::optional<devices::ScanKey> key = devices::ScanKeyOfLinuxKey(code)) {
    record.scanCode = key->scan;
    if (key->extended) record.flags |= kKeyExtended;
    const int row = devices::FindCapturedKeyRow(*key);
    // A key with a scan code but no captured-key row keeps vkCode 0.
    if (row >= 0) record.vkCode = devices::KeyboardKeyTable()[static_cast<size_t>(row)].virtualKey;
  }
  if (!event.pressed) record.flags |= kKeyReleased;
  record.time = event.timeMs;

  const uint32_t message = KeyMessageOfMode(mode_);
  // The Alt state has already been updated at this point, so it stays right in modes that send
  // nothing.
  if (message == 0 || target_ == nullptr) return;
  const uint32_t wParam =
      event.pressed ? (system ? kSysKeyDown : kKeyDown) : (system ? kSysKeyUp : kKeyUp);
  target_->OnKeyHookMessage(message, wParam, record);
}

void CDeviceHook::OnButton(const platform::RawButtonEvent& event) {
  const uint32_t message = MouseMessageOfMode(mouseMode_);
  // Buttons use the watch's own mode and target, not those of the key hook.
  if (message == 0 || mouseTarget_ == nullptr) return;
  MouseHookRecord record;
  record.x = event.x;
  record.y = event.y;
  uint32_t wParam = 0;
  switch (event.button) {
    case platform::RawButton::Left:
      wParam = event.pressed ? kLeftButtonDown : kLeftButtonUp;
      break;
    case platform::RawButton::Right:
      wParam = event.pressed ? kRightButtonDown : kRightButtonUp;
      break;
    case platform::RawButton::Middle:
      wParam = event.pressed ? kMiddleButtonDown : kMiddleButtonUp;
      break;
    case platform::RawButton::Back:
    case platform::RawButton::Forward:
      wParam = event.pressed ? kExtraButtonDown : kExtraButtonUp;
      // Back gives mouseData 0x10000 and Forward 0x20000.
      record.mouseData =
          (event.button == platform::RawButton::Back ? kExtraButtonBack : kExtraButtonForward)
          << 16;
      break;
  }
  mouseTarget_->OnMouseHookMessage(message, wParam, record);
}

}  // namespace orvik::hook
