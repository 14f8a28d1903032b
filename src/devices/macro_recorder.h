// The event list of the macro being edited, and how recording, the context
// menu's insertions and the row buttons change it. The macro panel shows the
// list and hands its hook messages and commands here; everything that
// decides what a row holds (delays, repeat suppression, where a row goes,
// the limits) is here, free of the UI, so it is tested event by event.
//
// Recording modes, as the hook's modes: 4 appends, 8 inserts before the
// selected row, 16 after it, 32 replaces the selected row's key or button.
// Timing: recorded (the time between events), constant (the panel's fixed
// delay), or none (every delay 0).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devices/key_capture.h"
#include "settings/macro_store.h"

namespace orvik::devices {

inline constexpr int kRecordAppend = 4;
inline constexpr int kRecordBefore = 8;
inline constexpr int kRecordAfter = 16;
inline constexpr int kRecordReplace = 32;

enum class RecordTiming { Recorded = 1, Constant = 2, None = 3 };

// The mouse events the editor knows, by entry: 0..9 the buttons' presses
// and releases (left, right, middle, forward, back), 10..13 the moves
// (left, right, up, down).
inline constexpr int kMouseEntries = 14;
struct MouseEntry {
  int type;
  int button;  // the button's bit; 0 for moves (the distance goes there)
  bool down;
  const char* textId;
};
const MouseEntry& MouseEntryAt(int entry);  // entry clamped to 0..13
// The entry of a desktop mouse message (window-message code; for the extra
// buttons their number, 1 back and 2 forward); -1 for any other.
int MouseEntryOfMessage(uint32_t message, uint32_t extraButton);

// The event a key makes: a key of the key table gives its key code (type
// 10), a modifier its modifier code (type 9); nothing for a key the table
// does not have.
std::optional<settings::MacroEvent> KeyEvent(const ScanKey& key, bool down);

class MacroRecorder {
 public:
  // ---- The rows ----
  const std::vector<settings::MacroEvent>& Events() const { return events_; }
  // A macro loaded: all its events (kMaxMacroEvents limits only what
  // recording and insertion add), delays and moves clamped; nothing
  // selected.
  void SetEvents(std::vector<settings::MacroEvent> events);
  int Selected() const { return selected_; }
  void Select(int row);  // -1 or outside the rows: none
  // A delay typed into a row (clamped to kMaxMacroDelay); false when there
  // is no such row.
  bool SetDelay(int row, uint32_t delay);

  // ---- Recording ----
  // The constant delay, as the panel's box shows it (50 at first).
  uint32_t ConstantDelay() const { return constantDelay_; }
  // Starts recording in mode (kRecordAppend ...) with the timing; with the
  // constant timing, constantDelay (clamped to kMaxMacroDelay) becomes the
  // delay every event gets. nowMs: the desktop's clock.
  void Start(int mode, RecordTiming timing, uint32_t constantDelay, uint32_t nowMs);
  void Stop();
  bool IsRecording() const { return mode_ != 0; }
  int Mode() const { return mode_; }

  // A key of the desktop pressed or released while recording; true when
  // the rows changed. A key held down records one press; a key outside the
  // key table, a full list, or an insertion without a selected row records
  // nothing.
  bool OnKey(const ScanKey& key, bool down, uint32_t nowMs);
  // A mouse button while recording. The same message twice in a row
  // records once; a left-button press or release on the Stop button
  // (onStopButton) records nothing.
  bool OnMouse(uint32_t message, uint32_t extraButton, bool onStopButton, uint32_t nowMs);

  // ---- The context menu and the move buttons ----
  // Mouse entry inserted after the selected row (after the first row when
  // none is selected, first in an empty list) and selected; its delay is
  // the constant delay; a move goes distance counts (at most 255). False
  // when the list is full.
  bool Insert(int entry, int distance = 0);

  // ---- The row buttons; false when nothing changed ----
  bool MoveUp();
  bool MoveDown();
  bool MoveTop();
  bool MoveBottom();
  bool DeleteSelected();  // nothing selected afterwards
  bool DeleteAll();

 private:
  uint32_t MeasuredDelay(uint32_t nowMs);
  bool Place(settings::MacroEvent event, uint32_t nowMs);
  bool Replace(const settings::MacroEvent& event);
  bool MoveTo(int to);

  std::vector<settings::MacroEvent> events_;
  int selected_ = -1;
  int mode_ = 0;
  RecordTiming timing_ = RecordTiming::Recorded;
  uint32_t constantDelay_ = 50;
  uint32_t lastTick_ = 0;
  bool hadEvent_ = false;  // this recording has recorded an event
  std::optional<ScanKey> heldKey_;         // appending and inserting
  std::optional<ScanKey> heldReplaceKey_;  // replacing
  uint32_t lastMouseMessage_ = 0;
  uint32_t lastExtraButton_ = 0;
};

}  // namespace orvik::devices
