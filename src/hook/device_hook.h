// The program's keyboard and mouse hook: while installed, every key of the
// desktop comes to the program (key capture, macro recording) and to no
// other program, and in the macro modes every mouse button of the desktop
// too. Each event reaches the hook's target as a message: a registered
// message number chosen by the hook mode, a window-message code for the key
// or button, and a record of the event.
//
// The desktop side is an input hook backend (src/platform/input_hook.h); the
// hook itself is Qt-free and X-free, so its messages are tested over a fake
// backend.
//
// Threading: use the hook on the UI thread; the target is called there,
// synchronously, from the backend's sinks. The target may install or
// uninstall the hook from its callbacks but must not destroy it there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/input_hook.h"

namespace orvik::hook {

// Hook modes (one bit each) and the message each sends for a key:
//   1 WM_HOOK_KEY_SINGLEKEY_MSG (capture one key)
//   2 WM_HOOK_KEY_HITKEY_MSG
//   4 WM_HOOK_KEY_KBMACRO_MSG (record a macro, appending)
//   8 WM_HOOK_KEY_KBMACROPREVIOUS_MSG (record, inserting before)
//  16 WM_HOOK_KEY_KBMACROLATER_MSG (record, inserting after)
//  32 WM_HOOK_KEY_KBMACROSINGLE_MSG (record, replacing)
// 256 WM_HOOK_MOU_SINGLEKEY_MSG, 512 WM_HOOK_MOU_HITKEY_MSG,
// 1024 WM_HOOK_MOU_KBMACRO_MSG (the same for the mouse's pages).
// Any other mode sends nothing, yet keys are still taken from the desktop
// while the keyboard is grabbed. Mouse buttons are sent only in modes 4, 8,
// 16 and 32, as WM_HOOK_KEY_MSMACRO_MSG, ..._MSMACROPREVIOUS_MSG,
// ..._MSMACROLATER_MSG and ..._MSMACROSINGLE_MSG.
inline constexpr int kModeSingleKey = 1;
inline constexpr int kModeHitKey = 2;
inline constexpr int kModeKbMacro = 4;
inline constexpr int kModeKbMacroPrevious = 8;
inline constexpr int kModeKbMacroLater = 16;
inline constexpr int kModeKbMacroSingle = 32;
inline constexpr int kModeMouSingleKey = 256;
inline constexpr int kModeMouHitKey = 512;
inline constexpr int kModeMouKbMacro = 1024;

// The message names, in the order they are registered (one name twice, as
// the program always registered them).
inline constexpr size_t kHookMessageCount = 24;
const std::array<std::string_view, kHookMessageCount>& HookMessageNames();

// Keyboard window-message codes (the message's wParam). The system codes are
// used while an Alt key is down, for an Alt key itself and for F10.
inline constexpr uint32_t kKeyDown = 0x100;
inline constexpr uint32_t kKeyUp = 0x101;
inline constexpr uint32_t kSysKeyDown = 0x104;
inline constexpr uint32_t kSysKeyUp = 0x105;
// Mouse window-message codes. The extra buttons carry their number (1 back,
// 2 forward) in the high word of the record's mouseData.
inline constexpr uint32_t kLeftButtonDown = 0x201;
inline constexpr uint32_t kLeftButtonUp = 0x202;
inline constexpr uint32_t kRightButtonDown = 0x204;
inline constexpr uint32_t kRightButtonUp = 0x205;
inline constexpr uint32_t kMiddleButtonDown = 0x207;
inline constexpr uint32_t kMiddleButtonUp = 0x208;
inline constexpr uint32_t kExtraButtonDown = 0x20B;
inline constexpr uint32_t kExtraButtonUp = 0x20C;
inline constexpr uint32_t kExtraButtonBack = 1;
inline constexpr uint32_t kExtraButtonForward = 2;

// A key event, laid out as the system's low-level keyboard record.
struct KeyHookRecord {
  uint32_t vkCode = 0;    // the key table's virtual key for the key; 0 for none
  uint32_t scanCode = 0;  // set-1 scan code; 0 for a key the key table has no row for
  uint32_t flags = 0;     // kKeyExtended, kKeyReleased; no other bit is set
  uint32_t time = 0;      // ms, the desktop's clock
  uint64_t extraInfo = 0;
};
inline constexpr uint32_t kKeyExtended = 0x01;
inline constexpr uint32_t kKeyReleased = 0x80;
static_assert(sizeof(KeyHookRecord) == 24);
static_assert(offsetof(KeyHookRecord, scanCode) == 4);
static_assert(offsetof(KeyHookRecord, flags) == 8);
static_assert(offsetof(KeyHookRecord, time) == 12);
static_assert(offsetof(KeyHookRecord, extraInfo) == 16);

// A mouse button event, laid out as the mouse record its consumers read: the
// pointer on the desktop and mouseData; the other fields stay 0.
struct MouseHookRecord {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t window = 0;
  uint32_t hitTest = 0;
  uint32_t extraInfo = 0;
  uint32_t mouseData = 0;  // high word: the extra button's number
};
static_assert(sizeof(MouseHookRecord) == 24);
static_assert(offsetof(MouseHookRecord, x) == 0);
static_assert(offsetof(MouseHookRecord, y) == 4);
static_assert(offsetof(MouseHookRecord, mouseData) == 20);

// Where the hook's messages go. Records come by value: the target keeps a
// copy if it needs one later.
class HookTarget {
 public:
  virtual ~HookTarget() = default;
  virtual void OnKeyHookMessage(uint32_t message, uint32_t wParam, KeyHookRecord record) = 0;
  virtual void OnMouseHookMessage(uint32_t message, uint32_t wParam, MouseHookRecord record) = 0;
};

class CDeviceHook {
 public:
  // Registers a message name and returns its number (the same number for the
  // same name); 0 when it cannot. Messages whose number is 0 are not sent.
  using RegisterName = std::function<uint32_t(std::string_view name)>;

  // Registers HookMessageNames() in order, once each entry. A null backend
  // grabs nothing; a null registerName leaves every number 0.
  CDeviceHook(std::unique_ptr<platform::InputHookBackend> backend, RegisterName registerName);
  ~CDeviceHook();  // Uninstall()
  CDeviceHook(const CDeviceHook&) = delete;
  CDeviceHook& operator=(const CDeviceHook&) = delete;

  // Starts the hook in a mode for a target:
  //  1. a keyboard grab of an earlier Install is released;
  //  2. with useOwnKeyboardHook, the keyboard is grabbed; if that fails,
  //     returns 0 and keeps the stored value, target, mode and mouse watch;
  //  3. with useLibraryHook, the desktop's mouse buttons are watched for this
  //     mode and target (whether that works is not looked at; a watch already
  //     running just takes the new mode);
  //  4. stores value, target and mode; returns 1.
  // A mouse watch started earlier keeps its own mode and target until the
  // next Install with useLibraryHook or Uninstall. target may be nullptr:
  // the keys are taken and nothing is sent.
  int Install(int value, int mode, HookTarget* target, bool useOwnKeyboardHook,
              bool useLibraryHook);
  // Releases the keyboard grab (1 when there was one, 0 when none) and stops
  // the mouse watch in any case.
  int Uninstall();

  // Whether the keyboard is grabbed (no longer once the desktop's connection
  // was lost; Uninstall still counts that grab).
  bool IsInstalled() const;
  bool IsWatchingButtons() const;
  // Of the last successful Install.
  int Mode() const { return mode_; }
  int Value() const { return value_; }
  // The registered number of a message name; 0 for a name not registered.
  uint32_t MessageNumber(std::string_view name) const;

 private:
  void OnKey(const platform::RawKeyEvent& event);
  void OnButton(const platform::RawButtonEvent& event);
  uint32_t KeyMessageOfMode(int mode) const;
  uint32_t MouseMessageOfMode(int mode) const;

  std::unique_ptr<platform::InputHookBackend> backend_;
  std::array<uint32_t, kHookMessageCount> numbers_{};
  bool grabbed_ = false;
  int value_ = 0;
  int mode_ = 0;
  HookTarget* target_ = nullptr;
  int mouseMode_ = 0;
  HookTarget* mouseTarget_ = nullptr;
  // Alt keys held since the grab began (left, right), for the system codes.
  bool leftAltDown_ = false;
  bool rightAltDown_ = false;
};

}  // namespace orvik::hook
