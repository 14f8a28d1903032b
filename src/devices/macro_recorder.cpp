/*
 * Turns hook messages, key presses and menu commands into edits of a macro's event rows, and keeps
 * the selection and recording state those edits depend on. Key and mouse input is first mapped to
 * a MacroEvent, keys through the captured-key table and mouse messages through MouseEntryOfMessage
 * and kEntries. While recording, Place inserts the event where the mode says, or Replace rewrites
 * the selected row. Start must come before recording because it resets the clock and the flag that
 * decide which earlier row's delay gets filled in. Stop only clears the mode, so later OnKey and
 * OnMouse calls record nothing.
 */
#include "devices/macro_recorder.h"

#include <algorithm>
#include <utility>

#include "devices/key_captions.h"

namespace orvik::devices {

namespace {

using settings::MacroEvent;

constexpr uint32_t kDelayCap = static_cast<uint32_t>(settings::kMaxMacroDelay);

int Delay(uint32_t ms) {
  // Caps the delay before narrowing to int, so a large uint32_t value cannot come out negative.
  return static_cast<int>(std::min(ms, kDelayCap));
}

constexpr uint32_t kLeftDown = 0x201;
constexpr uint32_t kLeftUp = 0x202;
constexpr uint32_t kRightDown = 0x204;
constexpr uint32_t kRightUp = 0x205;
constexpr uint32_t kMiddleDown = 0x207;
constexpr uint32_t kMiddleUp = 0x208;
constexpr uint32_t kExtraDown = 0x20B;
constexpr uint32_t kExtraUp = 0x20C;
constexpr uint32_t kExtraBack = 1;
constexpr uint32_t kExtraForward = 2;

// Indexed by entry number. In 0..9 the even entries press a button and the odd ones release it;
// forward sits at 6..7 and back at 8..9, matching the offsets MouseEntryOfMessage returns. Entries
// 10..13 are moves, whose button field EventOfEntry fills with a distance.
constexpr MouseEntry kEntries[kMouseEntries] = {
    {settings::macro_event::kMouseButton, 1, true, "mouse_key_left"},
    {settings::macro_event::kMouseButton, 1, false, "mouse_key_left"},
    {settings::macro_event::kMouseButton, 2, true, "mouse_key_right"},
    {settings::macro_event::kMouseButton, 2, false, "mouse_key_right"},
    {settings::macro_event::kMouseButton, 4, true, "mouse_key_middle"},
    {settings::macro_event::kMouseButton, 4, false, "mouse_key_middle"},
    {settings::macro_event::kMouseButton, 16, true, "mouse_key_forward"},
    {settings::macro_event::kMouseButton, 16, false, "mouse_key_forward"},
    {settings::macro_event::kMouseButton, 8, true, "mouse_key_back"},
    {settings::macro_event::kMouseButton, 8, false, "mouse_key_back"},
    {settings::macro_event::kMoveX, 0, true, "mouse_move_to_left_text"},
    {settings::macro_event::kMoveX, 0, false, "mouse_move_to_right_text"},
    {settings::macro_event::kMoveY, 0, true, "mouse_move_to_up_text"},
    {settings::macro_event::kMoveY, 0, false, "mouse_move_to_down_text"},
};

bool IsMove(int type) {
  return type == settings::macro_event::kMoveX || type == settings::macro_event::kMoveY;
}

MacroEvent Clamped(MacroEvent event) {
  event.delay = std::clamp(event.delay, 0, settings::kMaxMacroDelay);
  // Only moves carry a distance in button; other events keep their button or key code as loaded.
  if (IsMove(event.type)) event.button = std::clamp(event.button, 0, settings::kMaxPointerMove);
  return event;
}

MacroEvent EventOfEntry(int entry, int distance) {
  const MouseEntry& e = MouseEntryAt(entry);
  MacroEvent event;
  event.type = e.type;
  event.button = IsMove(e.type) ? std::clamp(distance, 0, settings::kMaxPointerMove) : e.button;
  event.down = e.down;
  return event;
}

}  // namespace

const MouseEntry& MouseEntryAt(int entry) {
  // An entry outside the table reads the nearest end: -3 gives entry 0, and 20 gives entry 13.
  return kEntries[std::clamp(entry, 0, kMouseEntries - 1)];
}

int MouseEntryOfMessage(uint32_t message, uint32_t extraButton) {
  switch (message) {
    case kLeftDown: return 0;
    case kLeftUp: return 1;
    case kRightDown: return 2;
    case kRightUp: return 3;
    case kMiddleDown: return 4;
    case kMiddleUp: return 5;
    case kExtraDown:
    case kExtraUp: {
      // Press and release of an extra button share one message pair, and a release moves the entry
      // on by one: a forward release gives 6 + 1 = 7.
      const int up = message == kExtraUp ? 1 : 0;
      if (extraButton == kExtraForward) return 6 + up;
      if (extraButton == kExtraBack) return 8 + up;
      return -1;
    }
    default: return -1;
  }
}

std::optional<MacroEvent> KeyEvent(const ScanKey& key, bool down) {
  const int row = FindCapturedKeyRow(key);
  // A negative row, or one past the table's end, gives no event.
  if (row < 0 || static_cast<size_t>(row) >= KeyboardKeyTable().size()) return std::nullopt;
  const KeyboardKeyRow& k = KeyboardKeyTable()[static_cast<size_t>(row)];
  MacroEvent event;
  event.down = down;
  // A row's key code takes precedence over its modifier code; a row with both codes zero gives no
  // event.
  if (k.p2 != 0) {
    event.type = settings::macro_event::kKey;
    event.button = k.p2;
  } else if (k.p1 != 0) {
    event.type = settings::macro_event::kModifier;
    event.button = k.p1;
  } else {
    return std::nullopt;
  }
  return event;
}

// ------------------------------------------------------------------- rows

void MacroRecorder::SetEvents(std::vector<MacroEvent> events) {
  // Every event, however many: the limit is for what is added here.
  for (MacroEvent& event : events) event = Clamped(event);
  // The selection is dropped because the old index may not exist in the new list.
  events_ = std::move(events);
  selected_ = -1;
}

void MacroRecorder::Select(int row) {
  selected_ = row >= 0 && static_cast<size_t>(row) < events_.size() ? row : -1;
}

bool MacroRecorder::SetDelay(int row, uint32_t delay) {
  if (row < 0 || static_cast<size_t>(row) >= events_.size()) return false;
  events_[static_cast<size_t>(row)].delay = Delay(delay);
  return true;
}

// -------------------------------------------------------------- recording

void MacroRecorder::Start(int mode, RecordTiming timing, uint32_t constantDelay, uint32_t nowMs) {
  mode_ = mode;
  timing_ = timing;
  lastTick_ = nowMs;
  // A new recording measures from its start: the row before its first
  // event keeps the delay it has.
  hadEvent_ = false;
  // With the other timings the stored constant delay stays as it was, and Insert keeps using it.
  if (timing == RecordTiming::Constant) constantDelay_ = std::min(constantDelay, kDelayCap);
}

void MacroRecorder::Stop() {
  mode_ = 0;
}

uint32_t MacroRecorder::MeasuredDelay(uint32_t nowMs) {
  switch (timing_) {
    case RecordTiming::Constant:
      return constantDelay_;
    case RecordTiming::None:
      return 0;
    case RecordTiming::Recorded:
      break;
  }
  // Unsigned subtraction gives the right gap across a wrap: last 0xFFFFFF00 and now 0x100 give
  // 0x200 ms. Each call moves lastTick_ on, so the next event is measured from this one.
  const uint32_t elapsed = nowMs - lastTick_;  // the clock may wrap
  lastTick_ = nowMs;
  return std::min(elapsed, kDelayCap);
}

bool MacroRecorder::Place(MacroEvent event, uint32_t nowMs) {
  // The limit counts every row, including rows SetEvents loaded beyond it, so a loaded list
  // already at kMaxMacroEvents takes no recorded event.
  if (events_.size() >= settings::kMaxMacroEvents) return false;
  size_t at = events_.size();
  if (mode_ == kRecordBefore || mode_ == kRecordAfter) {
    if (selected_ < 0) return false;
    // Before puts the event at the selected index and pushes the selected row down; after puts it
    // at the selected index + 1.
    at = static_cast<size_t>(selected_) + (mode_ == kRecordAfter ? 1 : 0);
  }
  // Each delay is the time after its event: the new event's own is not
  // known yet, and the one before it learns it now.
  event.delay = at > 0 && timing_ == RecordTiming::Constant ? Delay(constantDelay_) : 0;
  // Measured before the insert and on every call, so in recorded timing the first event also
  // restarts the clock that times the gap to the next one.
  const uint32_t measured = MeasuredDelay(nowMs);
  events_.insert(events_.begin() + static_cast<long>(at), event);
  // The row before the new one gets the gap just measured, but only from this recording's second
  // event on. Appending at 100 ms and then at 350 ms sets the first new row's delay to 250.
  if (at > 0 && hadEvent_) events_[at - 1].delay = Delay(measured);
  hadEvent_ = true;
  if (mode_ == kRecordAppend) {
    selected_ = static_cast<int>(events_.size()) - 1;
  } else if (mode_ == kRecordBefore) {
    selected_ = static_cast<int>(at) + 1;  // the row that was selected: later ones keep their order
  } else {
    // After mode selects the new row, so the next event goes after it and the recording keeps its
    // order; replace mode never reaches Place.
    selected_ = static_cast<int>(at);
  }
  return true;
}

bool MacroRecorder::Replace(const MacroEvent& event) {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= events_.size()) return false;
  MacroEvent& row = events_[static_cast<size_t>(selected_)];
  // Only type and button are copied: the row keeps its own delay and down flag.
  row.type = event.type;
  row.button = event.button;
  return true;
}

bool MacroRecorder::OnKey(const ScanKey& key, bool down, uint32_t nowMs) {
  if (!IsRecording()) return false;
  // A key held down repeats its press: one press is recorded.
  std::optional<ScanKey>& held = mode_ == kRecordReplace ? heldReplaceKey_ : heldKey_;
  if (down) {
    if (held && *held == key) return false;
    held = key;
  } else if (held && *held == key) {
    held.reset();
  }
  const std::optional<MacroEvent> event = KeyEvent(key, down);
  if (!event) return false;
  if (mode_ == kRecordReplace) return Replace(*event);
  return Place(*event, nowMs);
}

bool MacroRecorder::OnMouse(uint32_t message, uint32_t extraButton, bool onStopButton, uint32_t nowMs) {
  if (!IsRecording()) return false;
  const int entry = MouseEntryOfMessage(message, extraButton);
  if (entry < 0) return false;
  // Drops any repeat of the same message and extra button, not only a held button: a second left
  // press with no release in between records nothing. The check runs before the Stop test, so a
  // click on Stop still becomes the last message.
  if (message == lastMouseMessage_ && extraButton == lastExtraButton_) return false;
  lastMouseMessage_ = message;
  lastExtraButton_ = extraButton;
  // Clicking Stop ends the recording; it is not part of the macro.
  if (onStopButton && (message == kLeftDown || message == kLeftUp)) return false;
  // Messages only map to button entries 0..9, so the distance of 0 is never used here.
  const MacroEvent event = EventOfEntry(entry, 0);
  if (mode_ == kRecordReplace) return Replace(event);
  return Place(event, nowMs);
}

// ------------------------------------------------------ menu and buttons

bool MacroRecorder::Insert(int entry, int distance) {
  if (events_.size() >= settings::kMaxMacroEvents) return false;
  MacroEvent event = EventOfEntry(entry, distance);
  // The constant delay applies whatever the recording timing is.
  event.delay = Delay(constantDelay_);
  // With no selection, selected_ -1 counts as 0, so the event goes at index 1, after the first
  // row; an empty list takes it at index 0.
  const size_t at = events_.empty() ? 0 : static_cast<size_t>(std::max(selected_, 0)) + 1;
  events_.insert(events_.begin() + static_cast<long>(at), event);
  selected_ = static_cast<int>(at);
  return true;
}

bool MacroRecorder::MoveTo(int to) {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= events_.size()) return false;
  if (to < 0 || static_cast<size_t>(to) >= events_.size() || to == selected_) return false;
  const MacroEvent event = events_[static_cast<size_t>(selected_)];
  events_.erase(events_.begin() + selected_);
  // The row is copied before the erase and inserted into the shortened list, so it ends exactly at
  // to: moving row 1 to 3 in A B C D E gives A C D B E.
  events_.insert(events_.begin() + to, event);
  selected_ = to;
  return true;
}

// From row 0 this asks for row -1, and with nothing selected it asks for -2; MoveTo rejects both.
bool MacroRecorder::MoveUp() { return MoveTo(selected_ - 1); }
bool MacroRecorder::MoveDown() { return selected_ >= 0 && MoveTo(selected_ + 1); }
bool MacroRecorder::MoveTop() { return MoveTo(0); }
// On an empty list this asks for row -1, which MoveTo rejects.
bool MacroRecorder::MoveBottom() { return MoveTo(static_cast<int>(events_.size()) - 1); }

bool MacroRecorder::DeleteSelected() {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= events_.size()) return false;
  events_.erase(events_.begin() + selected_);
  selected_ = -1;
  return true;
}

bool MacroRecorder::DeleteAll() {
  if (events_.empty() && selected_ < 0) return false;
  events_.clear();
  selected_ = -1;
  return true;
}

}  // namespace orvik::devices
