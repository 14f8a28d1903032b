// The macro editor's event list, event by event: recorded delays in each
// timing, repeat suppression, where recorded and inserted rows go, the
// replace mode, the limits, and the row buttons.
#include "devices/macro_recorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvik::devices {
namespace {

using settings::MacroEvent;

// Scan codes of A, B and Left Ctrl; 0x7F is no key of the table.
constexpr ScanKey kA{0x1E, false};
constexpr ScanKey kB{0x30, false};
constexpr ScanKey kCtrl{0x1D, false};
constexpr ScanKey kNoKey{0x7F, false};

constexpr uint32_t kLeftDown = 0x201;
constexpr uint32_t kLeftUp = 0x202;
constexpr uint32_t kExtraDown = 0x20B;

std::vector<int> Delays(const MacroRecorder& r) {
  std::vector<int> delays;
  for (const MacroEvent& e : r.Events()) delays.push_back(e.delay);
  return delays;
}

TEST(MacroRecorderTest, KeysAndModifiersBecomeTheirCodes) {
  const auto a = KeyEvent(kA, true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, settings::macro_event::kKey);
  EXPECT_EQ(a->button, 0x04);  // the key's usage
  const auto ctrl = KeyEvent(kCtrl, false);
  ASSERT_TRUE(ctrl);
  EXPECT_EQ(ctrl->type, settings::macro_event::kModifier);
  EXPECT_EQ(ctrl->button, 0x01);
  EXPECT_FALSE(ctrl->down);
  EXPECT_FALSE(KeyEvent(kNoKey, true));
}

// Each delay is the time after its event, by timing.
TEST(MacroRecorderTest, DelaysFollowTheTiming) {
  struct Case {
    const char* what;
    RecordTiming timing;
    uint32_t constant;
    std::vector<int> delays;
    uint32_t constantAfter;
  };
  const Case cases[] = {
      {"recorded", RecordTiming::Recorded, 50, {120, 180, 120, 0}, 50},
      {"constant, clamped", RecordTiming::Constant, 70000, {65535, 65535, 65535, 65535}, 65535},
      {"none", RecordTiming::None, 50, {0, 0, 0, 0}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MacroRecorder r;
    r.Start(kRecordAppend, c.timing, c.constant, 1000);
    EXPECT_TRUE(r.OnKey(kA, true, 1000));
    EXPECT_TRUE(r.OnKey(kA, false, 1120));
    EXPECT_TRUE(r.OnKey(kB, true, 1300));
    EXPECT_TRUE(r.OnKey(kB, false, 1420));
    EXPECT_EQ(Delays(r), c.delays);
    EXPECT_EQ(r.ConstantDelay(), c.constantAfter);
    EXPECT_EQ(r.Selected(), 3);
  }
}

// A second recording appended to the rows of the first leaves the last
// row's delay as it was: the time before the new recording is no pause of
// the macro's.
TEST(MacroRecorderTest, ANewRecordingKeepsTheDelayBeforeIt) {
  MacroRecorder r;
  r.Start(kRecordAppend, RecordTiming::Recorded, 50, 0);
  r.OnKey(kA, true, 0);
  r.OnKey(kA, false, 40);
  r.Stop();
  r.Start(kRecordAppend, RecordTiming::Recorded, 50, 10000);
  r.OnKey(kB, true, 10500);
  r.OnKey(kB, false, 10560);
  EXPECT_EQ(Delays(r), (std::vector<int>{40, 0, 60, 0}));
}

TEST(MacroRecorderTest, LongWaitsAndAWrappingClockStayInRange) {
  MacroRecorder r;
  r.Start(kRecordAppend, RecordTiming::Recorded, 50, 0xFFFFFF00u);
  r.OnKey(kA, true, 0xFFFFFF00u);
  r.OnKey(kA, false, 0x100);       // the clock wrapped: 512 ms later
  r.OnKey(kB, true, 0x100 + 90000);  // a minute and a half later
  EXPECT_EQ(Delays(r), (std::vector<int>{512, 65535, 0}));
}

TEST(MacroRecorderTest, AHeldKeyRecordsOnePressAndUnknownKeysNothing) {
  MacroRecorder r;
  r.Start(kRecordAppend, RecordTiming::None, 0, 0);
  EXPECT_TRUE(r.OnKey(kA, true, 0));
  EXPECT_FALSE(r.OnKey(kA, true, 30));  // the keyboard's repeat
  EXPECT_FALSE(r.OnKey(kA, true, 60));
  EXPECT_FALSE(r.OnKey(kNoKey, true, 70));
  EXPECT_TRUE(r.OnKey(kA, false, 90));
  EXPECT_TRUE(r.OnKey(kA, true, 120));  // pressed again after its release
  ASSERT_EQ(r.Events().size(), 3u);
  EXPECT_TRUE(r.Events()[0].down);
  EXPECT_FALSE(r.Events()[1].down);
  // Nothing while not recording.
  r.Stop();
  EXPECT_FALSE(r.OnKey(kB, true, 200));
}

TEST(MacroRecorderTest, MouseButtonsOnceEachAndNotTheStopClick) {
  MacroRecorder r;
  r.Start(kRecordAppend, RecordTiming::None, 0, 0);
  EXPECT_TRUE(r.OnMouse(kLeftDown, 0, false, 0));
  EXPECT_FALSE(r.OnMouse(kLeftDown, 0, false, 5));  // the same message again
  EXPECT_TRUE(r.OnMouse(kLeftUp, 0, false, 10));
  EXPECT_FALSE(r.OnMouse(0x200, 0, false, 15));  // a move message: not a button
  EXPECT_TRUE(r.OnMouse(kExtraDown, 1, false, 20));  // back
  EXPECT_TRUE(r.OnMouse(kExtraDown, 2, false, 30));  // forward
  EXPECT_FALSE(r.OnMouse(kLeftDown, 0, true, 40));   // on Stop
  EXPECT_FALSE(r.OnMouse(kLeftUp, 0, true, 50));
  ASSERT_EQ(r.Events().size(), 4u);
  EXPECT_EQ(r.Events()[0], (MacroEvent{settings::macro_event::kMouseButton, 1, true, 0}));
  EXPECT_EQ(r.Events()[1], (MacroEvent{settings::macro_event::kMouseButton, 1, false, 0}));
  EXPECT_EQ(r.Events()[2].button, 8);
  EXPECT_EQ(r.Events()[3].button, 16);
}

// Inserting before the selected row keeps the inserted rows in the order
// they were typed; inserting after selects each new row.
TEST(MacroRecorderTest, InsertionsGoBeforeOrAfterTheSelectedRow) {
  const MacroEvent x{settings::macro_event::kKey, 0x1B, true, 7};
  const MacroEvent y{settings::macro_event::kKey, 0x1C, true, 9};
  struct Case {
    int mode;
    std::vector<int> buttons;
  };
  const Case cases[] = {
      {kRecordBefore, {0x1B, 0x04, 0x05, 0x1C}},
      {kRecordAfter, {0x1B, 0x1C, 0x04, 0x05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MacroRecorder r;
    r.SetEvents({x, y});
    r.Start(c.mode, RecordTiming::None, 0, 0);
    // Nothing selected: nowhere to go.
    EXPECT_FALSE(r.OnKey(kCtrl, true, 0));
    EXPECT_FALSE(r.OnKey(kCtrl, false, 0));
    r.Select(1);
    EXPECT_TRUE(r.OnKey(kA, true, 0));
    EXPECT_TRUE(r.OnKey(kB, true, 10));
    std::vector<int> buttons;
    for (const MacroEvent& e : r.Events()) buttons.push_back(e.button);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST(MacroRecorderTest, ReplaceKeepsTheActionAndTheDelay) {
  MacroRecorder r;
  r.SetEvents({{settings::macro_event::kKey, 0x04, false, 300}});
  r.Select(0);
  r.Start(kRecordReplace, RecordTiming::None, 0, 0);
  EXPECT_TRUE(r.OnKey(kCtrl, true, 0));
  EXPECT_EQ(r.Events()[0], (MacroEvent{settings::macro_event::kModifier, 0x01, false, 300}));
  EXPECT_TRUE(r.OnMouse(0x204, 0, false, 10));
  EXPECT_EQ(r.Events()[0], (MacroEvent{settings::macro_event::kMouseButton, 2, false, 300}));
  EXPECT_EQ(r.Events().size(), 1u);
}

TEST(MacroRecorderTest, MenuInsertionsGoAfterTheSelectionWithTheConstantDelay) {
  MacroRecorder r;
  r.Start(kRecordAppend, RecordTiming::Constant, 40, 0);
  r.Stop();
  // "left_click" on an empty list: press, then release.
  EXPECT_TRUE(r.Insert(0));
  EXPECT_TRUE(r.Insert(1));
  ASSERT_EQ(r.Events().size(), 2u);
  EXPECT_EQ(r.Events()[0], (MacroEvent{settings::macro_event::kMouseButton, 1, true, 40}));
  EXPECT_EQ(r.Events()[1], (MacroEvent{settings::macro_event::kMouseButton, 1, false, 40}));
  EXPECT_EQ(r.Selected(), 1);
  // Nothing selected: after the first row. A move's distance is clamped.
  r.Select(-1);
  EXPECT_TRUE(r.Insert(10, 300));
  EXPECT_EQ(r.Events()[1], (MacroEvent{settings::macro_event::kMoveX, 255, true, 40}));
}

// A macro longer than the limit (another program made it) is loaded whole;
// recording and inserting add nothing to it.
TEST(MacroRecorderTest, ALongMacroIsKeptWholeAndTakesNoMoreEvents) {
  MacroRecorder r;
  std::vector<MacroEvent> loaded(settings::kMaxMacroEvents + 5);
  loaded.back() = {settings::macro_event::kKey, 4, true, 7};
  r.SetEvents(loaded);
  EXPECT_EQ(r.Events(), loaded);
  r.Select(0);
  EXPECT_FALSE(r.Insert(0));
  for (int mode : {kRecordAppend, kRecordBefore, kRecordAfter}) {
    r.Start(mode, RecordTiming::None, 0, 0);
    EXPECT_FALSE(r.OnKey(kA, true, 0));
    EXPECT_FALSE(r.OnKey(kA, false, 0));
  }
  EXPECT_EQ(r.Events(), loaded);
  // At the limit exactly, the same.
  loaded.resize(settings::kMaxMacroEvents);
  r.SetEvents(loaded);
  r.Select(0);
  EXPECT_FALSE(r.Insert(0));
  r.Start(kRecordAppend, RecordTiming::None, 0, 0);
  EXPECT_FALSE(r.OnKey(kA, true, 0));
  EXPECT_EQ(r.Events().size(), settings::kMaxMacroEvents);
}

TEST(MacroRecorderTest, RowButtonsMoveAndDelete) {
  auto make = [] {
    MacroRecorder r;
    r.SetEvents({{10, 1, true, 0}, {10, 2, true, 0}, {10, 3, true, 0}});
    return r;
  };
  auto order = [](const MacroRecorder& r) {
    std::vector<int> buttons;
    for (const MacroEvent& e : r.Events()) buttons.push_back(e.button);
    return buttons;
  };
  struct Case {
    const char* what;
    int selected;
    bool (MacroRecorder::*button)();
    bool changed;
    std::vector<int> order;
    int selectedAfter;
  };
  const Case cases[] = {
      {"first up", 0, &MacroRecorder::MoveUp, false, {1, 2, 3}, 0},
      {"last down", 2, &MacroRecorder::MoveDown, false, {1, 2, 3}, 2},
      {"first to top", 0, &MacroRecorder::MoveTop, false, {1, 2, 3}, 0},
      {"last to bottom", 2, &MacroRecorder::MoveBottom, false, {1, 2, 3}, 2},
      {"middle up", 1, &MacroRecorder::MoveUp, true, {2, 1, 3}, 0},
      {"middle down", 1, &MacroRecorder::MoveDown, true, {1, 3, 2}, 2},
      {"last to top", 2, &MacroRecorder::MoveTop, true, {3, 1, 2}, 0},
      {"first to bottom", 0, &MacroRecorder::MoveBottom, true, {2, 3, 1}, 2},
      {"none selected down", -1, &MacroRecorder::MoveDown, false, {1, 2, 3}, -1},
      {"delete the middle", 1, &MacroRecorder::DeleteSelected, true, {1, 3}, -1},
      {"delete all", 1, &MacroRecorder::DeleteAll, true, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MacroRecorder r = make();
    r.Select(c.selected);
    EXPECT_EQ((r.*c.button)(), c.changed);
    EXPECT_EQ(order(r), c.order);
    EXPECT_EQ(r.Selected(), c.selectedAfter);
  }
}

TEST(MacroRecorderTest, LoadedAndTypedValuesAreClamped) {
  MacroRecorder r;
  r.SetEvents({{settings::macro_event::kMoveY, 1000, true, 70000}, {10, 4, true, 5}});
  EXPECT_EQ(r.Events()[0], (MacroEvent{settings::macro_event::kMoveY, 255, true, 65535}));
  EXPECT_TRUE(r.SetDelay(1, 100000));
  EXPECT_EQ(r.Events()[1].delay, 65535);
  EXPECT_FALSE(r.SetDelay(2, 1));
}

}  // namespace
}  // namespace orvik::devices
