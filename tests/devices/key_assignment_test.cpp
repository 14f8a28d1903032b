// The key assignment panel's model: the bytes each category's controls
// build, the controls each assignment shows, and keys captured from the
// keyboard.
#include "devices/key_assignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/key_capture.h"

namespace orvik::devices {
namespace {

using settings::KeyAssignmentEntry;

// The key's assignment before the panel is applied (usage 0x04); the "no row selected" and "no
// macro chosen" cases must give it back unchanged.
constexpr KeyAssignmentEntry kCurrent{0, 0x20, 0x00, 0x04, 0};  // A
// The key's default assignment (usage 0x05), built by category 0 and by any category number the
// panel does not know, such as 12.
constexpr KeyAssignmentEntry kDefault{0, 0x20, 0x00, 0x05, 0};  // B
// Macro indices 0 to 2 name a macro; index 3, equal to this count, shows as no macro.
constexpr int kMacros = 3;

// A panel state and the exact five bytes that BuildKeyAssignment must return for it.
struct BuildCase {
  const char* what;
  KeyPanelState state;
  KeyAssignmentEntry expected;
};

// Sets the category, then runs the optional setter. With a null setter every other control keeps
// its default, which for category 7 leaves no media row chosen.
KeyPanelState With(int category, void (*set)(KeyPanelState&)) {
  KeyPanelState s;
  s.category = category;
  if (set) set(s);
  return s;
}

// Each category writes its own type byte: 1 gives 0x10, 2 gives 0x11, 3 gives 0x12, 4 gives 0x13,
// 5 gives 0x14, 6 and 11 give 0x20, 7 gives 0x30, 8 gives 0x40, 9 gives 0x70 or 0x71, and 10 gives
// 0x72.
TEST(KeyAssignment, EachCategoryBuildsItsBytes) {
  const std::vector<BuildCase> cases{
      {"default", With(0, nullptr), kDefault},
      {"mouse middle", With(1, [](KeyPanelState& s) { s.mouseButton = 1; }), {0, 0x10, 0x04, 0, 0}},
      {"mouse back", With(1, [](KeyPanelState& s) { s.mouseButton = 4; }), {0, 0x10, 0x08, 0, 0}},
      {"swing right 5",
       With(2,
            [](KeyPanelState& s) {
              // Swing right 5 packs delay 3 and speed 9 into p1 as 0x39, delay in the high nibble.
              // The count goes into p2 with 0x80 set for right: 0x80 | 5 = 0x85. Left leaves that
              // bit clear, so p2 is 0x05.
              s.swingDirection = 1, s.swingCount = 5, s.swingDelay = 3, s.swingSpeed = 9;
            }),
       {0, 0x11, 0x39, 0x85, 0}},
      {"swing left 5",
       With(2, [](KeyPanelState& s) { s.swingDirection = 0, s.swingCount = 5; }),
       {0, 0x11, 0x00, 0x05, 0}},
      {"wheel down 5",
       With(3,
            [](KeyPanelState& s) {
              // Wheel down stores the count negated as a signed byte: 5 becomes 0xFB and 1 becomes
              // 0xFF. Delay 1 and speed 2 form p1 = 0x12. Wheel up stores the count as it is, so 7
              // stays 0x07.
              s.wheelDirection = 1, s.wheelCount = 5, s.wheelDelay = 1, s.wheelSpeed = 2;
            }),
       {0, 0x12, 0x12, 0xFB, 0}},
      {"wheel down 1",
       With(3, [](KeyPanelState& s) { s.wheelDirection = 1, s.wheelCount = 1; }),
       {0, 0x12, 0x00, 0xFF, 0}},
      {"wheel up 7",
       With(3, [](KeyPanelState& s) { s.wheelDirection = 0, s.wheelCount = 7; }),
       {0, 0x12, 0x00, 0x07, 0}},
      {"dpi cycle", With(4, [](KeyPanelState& s) { s.sensitivity = 2; }), {0, 0x13, 3, 0, 0}},
      {"fire",
       With(5, [](KeyPanelState& s) { s.fireInterval = 200, s.fireCount = 3; }),
       {0, 0x14, 200, 3, 0}},
      {"key A, no modifier",
       With(6, [](KeyPanelState& s) { s.modifier = 0, s.keyRow = 8; }),
       {0, 0x20, 0x00, 0x04, 0}},
      {"key A with Shift",
       With(6, [](KeyPanelState& s) { s.modifier = 2, s.keyRow = 8; }),
       {0, 0x20, 0x02, 0x04, 0}},
      {"key A with Win",
       With(6, [](KeyPanelState& s) { s.modifier = 4, s.keyRow = 8; }),
       {0, 0x20, 0x08, 0x04, 0}},
      {"empty capture edit",
       With(6, [](KeyPanelState& s) { s.modifier = 1, s.keyRow = -1; }),
       {0, 0x20, 0x01, 0x00, 0}},
      // The key shown, not the one edited before (current is A).
      {"Enter shown",
       With(6, [](KeyPanelState& s) { s.modifier = 0, s.keyRow = 44; }),
       {0, 0x20, 0x00, 0x28, 0}},
      {"media first row", With(7, [](KeyPanelState& s) { s.media = 0; }), {0, 0x30, 0x83, 0x01, 0}},
      {"media volume up", With(7, [](KeyPanelState& s) { s.media = 6; }), {0, 0x30, 0xE9, 0x00, 0}},
      {"system sleep", With(8, [](KeyPanelState& s) { s.system = 1; }), {0, 0x40, 0x02, 0, 0}},
      {"macro 2 once",
       With(9, [](KeyPanelState& s) { s.macro = 2, s.macroRunMode = 1; }),
       {0, 0x70, 2, 1, 0}},
      {"macro 1 repeated 9",
       With(9, [](KeyPanelState& s) { s.macro = 1, s.macroRunMode = 4, s.macroRepeat = 9; }),
       {0, 0x71, 1, 9, 0}},
      {"no macro chosen keeps the key", With(9, [](KeyPanelState& s) { s.macroRunMode = 1; }),
       kCurrent},
      {"gun key 3", With(10, [](KeyPanelState& s) { s.gunKey = 3; }), {0, 0x72, 3, 0, 0}},
      {"shortcut Ctrl+S",
       With(11, [](KeyPanelState& s) { s.shortcut = 3; }),
       {0, 0x20, 0x01, 0x16, 0}},
      {"shortcut Ctrl+=",
       With(11, [](KeyPanelState& s) { s.shortcut = 10; }),
       {0, 0x20, 0x01, 0x2E, 0}},
      {"unknown category", With(12, nullptr), kDefault},
      {"no row selected keeps the key", With(7, nullptr), kCurrent},
  };
  // Every case is built against the same current entry, default entry and macro count.
  for (const BuildCase& c : cases) {
    EXPECT_EQ(BuildKeyAssignment(c.state, kCurrent, kDefault, kMacros), c.expected) << c.what;
  }
}

// Values are clamped before packing. Nibbles stop at 15, swing and wheel counts at 1..127, and
// fire and repeat bytes at 0..255.
TEST(KeyAssignment, NumbersAreKeptInRangeBeforeTheyAreEncoded) {
  const std::vector<BuildCase> cases{
      // A delay of 17 is not read as 1, nor a count of 128 as 0.
      {"swing delay 17",
       With(2,
            [](KeyPanelState& s) {
              // Delay 17 and speed 99 both clamp to 15, giving p1 = 0xFF. Count 1 to the left
              // gives p2 = 0x01.
              s.swingDirection = 0, s.swingCount = 1, s.swingDelay = 17, s.swingSpeed = 99;
            }),
       {0, 0x11, 0xFF, 0x01, 0}},
      {"swing count 0",
       With(2, [](KeyPanelState& s) { s.swingDirection = 1, s.swingCount = 0; }),
       {0, 0x11, 0x00, 0x81, 0}},
      {"swing count 300",
       With(2, [](KeyPanelState& s) { s.swingDirection = 1, s.swingCount = 300; }),
       {0, 0x11, 0x00, 0xFF, 0}},
      {"wheel count 128",
       With(3, [](KeyPanelState& s) { s.wheelDirection = 1, s.wheelCount = 128; }),
       {0, 0x12, 0x00, 0x81, 0}},
      {"wheel negative",
       With(3,
            [](KeyPanelState& s) { s.wheelDirection = 0, s.wheelCount = -4, s.wheelSpeed = -1; }),
       {0, 0x12, 0x00, 0x01, 0}},
      {"fire 999",
       With(5, [](KeyPanelState& s) { s.fireInterval = 999, s.fireCount = -1; }),
       {0, 0x14, 0xFF, 0x00, 0}},
      {"repeat 1000",
       With(9, [](KeyPanelState& s) { s.macro = 0, s.macroRunMode = 4, s.macroRepeat = 1000; }),
       {0, 0x71, 0, 0xFF, 0}},
  };
  // Same check as the first table, now over out-of-range inputs.
  for (const BuildCase& c : cases) {
    EXPECT_EQ(BuildKeyAssignment(c.state, kCurrent, kDefault, kMacros), c.expected) << c.what;
  }
}

// ShowKeyAssignment fills the controls from an entry and returns its category. Building from those
// controls must give the same bytes back. Example: 0x12 0xF0 0x05 is wheel up 5 with delay 15 and
// speed 0.
TEST(KeyAssignment, ShownAssignmentsBuildTheSameBytesAgain) {
  const std::vector<KeyAssignmentEntry> entries{
      {0, 0x10, 0x02, 0, 0},    {0, 0x11, 0x39, 0x85, 0}, {0, 0x11, 0x4A, 0x7F, 0},
      {0, 0x12, 0x12, 0xFB, 0}, {0, 0x12, 0x00, 0x81, 0}, {0, 0x12, 0xF0, 0x05, 0},
      {0, 0x13, 0x01, 0, 0},    {0, 0x14, 7, 250, 0},     {0, 0x20, 0x00, 0x29, 0},
      {0, 0x20, 0x04, 0x3A, 0}, {0, 0x30, 0x8A, 0x01, 0}, {0, 0x40, 0x04, 0, 0},
      {0, 0x70, 2, 3, 0},       {0, 0x71, 0, 200, 0},     {0, 0x72, 2, 0, 0},
  };
  for (const KeyAssignmentEntry& entry : entries) {
    KeyPanelState state;
    KeyAssignmentEntry current = entry;
    // Show returns the category rather than storing it, and Build reads state.category, so the
    // test stores it here.
    state.category = ShowKeyAssignment(entry, state, &current, kMacros);
    EXPECT_EQ(BuildKeyAssignment(state, current, kDefault, kMacros), entry)
        << "type " << int(entry.type) << " p1 " << int(entry.p1) << " p2 " << int(entry.p2);
  }
}

// The category, modifier option and key row expected after showing an entry.
struct ShowCase {
  const char* what;
  KeyAssignmentEntry entry;
  int category;
  int modifier;
  int keyRow;
};

// Right Ctrl (0x10) shows as option 1 and right Win (0x80) as option 4. Two modifiers at once
// (0x03) match no single option, so the modifier shows as 0. A zero or unknown usage leaves the
// key row at -1.
TEST(KeyAssignment, KeyboardKeysShowTheirModifierAndKey) {
  const std::vector<ShowCase> cases{
      {"plain A", {0, 0x20, 0x00, 0x04, 0}, 6, 0, 8},
      {"Ctrl+S shortcut", {0, 0x20, 0x01, 0x16, 0}, 6, 1, 26},
      // A right-hand modifier shows as its option and is built back left.
      {"right Ctrl + A", {0, 0x20, 0x10, 0x04, 0}, 6, 1, 8},
      {"right Win + A", {0, 0x20, 0x80, 0x04, 0}, 6, 4, 8},
      {"two modifiers", {0, 0x20, 0x03, 0x04, 0}, 6, 0, 8},
      // A modifier alone: no key is left in the capture edit.
      {"left Shift alone", {0, 0x20, 0x02, 0x00, 0}, 6, 2, -1},
      {"nothing", {0, 0x20, 0x00, 0x00, 0}, 6, -1, -1},
      {"unknown usage", {0, 0x20, 0x00, 0xF0, 0}, 6, -1, -1},
  };
  for (const ShowCase& c : cases) {
    KeyPanelState state;
    // Stale values, so that each case proves Show overwrites both controls.
    state.keyRow = 50;  // what the key shown before left in the edit
    state.modifier = 3;
    KeyAssignmentEntry current = c.entry;
    EXPECT_EQ(ShowKeyAssignment(c.entry, state, &current, kMacros), c.category) << c.what;
    EXPECT_EQ(state.modifier, c.modifier) << c.what;
    EXPECT_EQ(state.keyRow, c.keyRow) << c.what;
  }

  // Showing and then building right Ctrl + A loses the right-hand bit. The result is left Ctrl, p1
  // = 0x01.
  KeyPanelState state;
  KeyAssignmentEntry current{0, 0x20, 0x10, 0x04, 0};
  state.category = ShowKeyAssignment(current, state, &current, kMacros);
  EXPECT_EQ(BuildKeyAssignment(state, current, kDefault, kMacros),
            (KeyAssignmentEntry{0, 0x20, 0x01, 0x04, 0}));

  // A key with no known usage is cleared where it is edited.
  current = {0, 0x20, 0x00, 0xF0, 0};
  (void)ShowKeyAssignment(current, state, &current, kMacros);
  // Show writes through the current pointer: an unknown usage such as 0xF0 zeroes both p1 and p2.
  EXPECT_EQ(current.p1, 0);
  EXPECT_EQ(current.p2, 0);
}

// Every control starts out selected. An entry whose bytes match no row of its category must set
// that control to -1 rather than leave the old row showing. A null current pointer is accepted
// here.
TEST(KeyAssignment, RowsNotFoundClearWhatTheKeyBeforeShowed) {
  KeyPanelState before;
  before.mouseButton = 2;
  before.media = 5;
  before.system = 1;
  before.sensitivity = 1;
  before.shortcut = 4;
  before.gunKey = 1;
  // The member pointer picks the one control each case checks.
  const std::vector<std::pair<KeyAssignmentEntry, int KeyPanelState::*>> cases{
      {{0, 0x10, 0x40, 0, 0}, &KeyPanelState::mouseButton},
      {{0, 0x30, 0x00, 0x09, 0}, &KeyPanelState::media},
      {{0, 0x40, 0x08, 0, 0}, &KeyPanelState::system},
      {{0, 0x13, 0x09, 0, 0}, &KeyPanelState::sensitivity},
      {{0, 0x20, 0x81, 0x04, 0}, &KeyPanelState::shortcut},
      {{0, 0x72, 0x09, 0, 0}, &KeyPanelState::gunKey},
  };
  // Each case starts from a fresh copy of the selected controls.
  for (const auto& [entry, field] : cases) {
    KeyPanelState state = before;
    (void)ShowKeyAssignment(entry, state, nullptr, kMacros);
    EXPECT_EQ(state.*field, -1) << "type " << int(entry.type) << " p1 " << int(entry.p1);
  }
  KeyPanelState state = before;
  // The unmatched modifier byte 0x81 with usage 0x04 is still shown under category 11, not
  // category 6.
  EXPECT_EQ(ShowKeyAssignment({0, 0x20, 0x81, 0x04, 0}, state, nullptr, kMacros), 11);
}

// Type 0x71 selects the repeat run mode, takes its count from p2 (40) and shows the repeat
// control.
TEST(KeyAssignment, MacroAssignmentsShowTheMacroAndItsRunMode) {
  KeyPanelState state;
  EXPECT_EQ(ShowKeyAssignment({0, 0x71, 2, 40, 0}, state, nullptr, kMacros), 9);
  EXPECT_EQ(state.macro, 2);
  EXPECT_EQ(state.macroRunMode, kMacroRunModeRepeat);
  EXPECT_EQ(state.macroRepeat, 40);
  EXPECT_TRUE(state.macroRepeatShown);

  (void)ShowKeyAssignment({0, 0x70, 1, 2, 0}, state, nullptr, kMacros);
  EXPECT_EQ(state.macro, 1);
  EXPECT_EQ(state.macroRunMode, 2);
  EXPECT_FALSE(state.macroRepeatShown);

  // A macro index equal to the number of macros names no macro.
  (void)ShowKeyAssignment({0, 0x70, kMacros, 0, 0}, state, nullptr, kMacros);
  EXPECT_EQ(state.macro, -1);
  EXPECT_EQ(state.macroRunMode, -1);
  (void)ShowKeyAssignment({0, 0x71, kMacros, 5, 0}, state, nullptr, kMacros);
  EXPECT_EQ(state.macro, -1);
  EXPECT_FALSE(state.macroRepeatShown);
}

// Types with no control of their own return a category and leave every control as it was. Type
// 0xB0 maps to 11, while 0x00, 0xA0 and 0xD0 map to 0.
TEST(KeyAssignment, OtherTypesShowTheirCategoryWithoutTouchingTheControls) {
  const KeyPanelState before = [] {
    KeyPanelState s;
    s.mouseButton = 1;
    s.keyRow = 9;
    return s;
  }();
  const std::vector<std::pair<KeyAssignmentEntry, int>> cases{
      {{0, 0x00, 0, 0, 0}, 0},
      {{0, 0xB0, 1, 2, 0}, 11},
      {{0, 0xA0, 0x01, 0, 0}, 0},
      {{0, 0xD0, 0xA2, 0x01, 0}, 0},
  };
  for (const auto& [entry, category] : cases) {
    KeyPanelState state = before;
    EXPECT_EQ(ShowKeyAssignment(entry, state, nullptr, kMacros), category) << int(entry.type);
    // The whole state is compared, so any control that was touched fails the case.
    EXPECT_EQ(state, before) << int(entry.type);
  }
}

// Captured keys arrive as standard Linux input key codes. A code with no scan key falls back to a
// default ScanKey, whose row lookup is expected to fail.
TEST(KeyAssignment, CapturedKeysTakeTheSelectedModifier) {
  auto rowOf = [](int linuxKey) {
    return FindCapturedKeyRow(ScanKeyOfLinuxKey(linuxKey).value_or(ScanKey{}));
  };
  // Linux input codes for A, right Ctrl, right Shift and Insert.
  constexpr int kLinuxA = 30, kLinuxRightCtrl = 97, kLinuxRightShift = 54, kLinuxInsert = 110;

  // A plain key with no modifier chosen selects "none".
  KeyPanelState state;
  state.category = 6;
  auto captured = CaptureKey(rowOf(kLinuxA), state);
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(*captured, (KeyAssignmentEntry{0, 0x20, 0x00, 0x04, 0}));
  EXPECT_EQ(state.modifier, 0);
  EXPECT_EQ(state.keyRow, 8);

  // A modifier selects its option and empties the key name; the next key
  // keeps it.
  captured = CaptureKey(rowOf(kLinuxRightShift), state);
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(*captured, (KeyAssignmentEntry{0, 0x20, 0x20, 0x00, 0}));
  EXPECT_EQ(state.modifier, 2);
  EXPECT_EQ(state.keyRow, -1);
  // The next key takes the selected option as the left-hand bit 0x02, with Insert's usage 0x49.
  // Building from the panel gives the same entry back.
  captured = CaptureKey(rowOf(kLinuxInsert), state);
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(*captured, (KeyAssignmentEntry{0, 0x20, 0x02, 0x49, 0}));
  EXPECT_EQ(BuildKeyAssignment(state, *captured, kDefault, kMacros), *captured);

  // Right Ctrl selects option 1. Applied, it is stored as 0x01 with no key, since the capture left
  // the key row at -1.
  captured = CaptureKey(rowOf(kLinuxRightCtrl), state);
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(state.modifier, 1);
  // Applied, the right Ctrl is stored as Ctrl alone.
  EXPECT_EQ(BuildKeyAssignment(state, *captured, kDefault, kMacros),
            (KeyAssignmentEntry{0, 0x20, 0x01, 0x00, 0}));

  // Rows that are not plain keys, and no row at all, are ignored.
  const KeyPanelState kept = state;
  EXPECT_FALSE(CaptureKey(-1, state).has_value());
  EXPECT_FALSE(CaptureKey(114, state).has_value());
  EXPECT_FALSE(CaptureKey(140, state).has_value());
  EXPECT_FALSE(CaptureKey(5000, state).has_value());
  EXPECT_EQ(state, kept);
}

// Each media row stores its 16-bit usage with p1 as the low byte and p2 as the high byte. The 18
// rows run from 0x0183 to 0x018A, and each has a non-empty caption id.
TEST(KeyAssignment, MediaRowsFollowTheMediaPageAndHaveCaptions) {
  const auto& rows = MediaRows();
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[0].p1 | rows[0].p2 << 8, 0x0183);
  EXPECT_EQ(rows[17].p1 | rows[17].p2 << 8, 0x018A);
  for (const AssignmentRow& row : rows) EXPECT_NE(std::string(row.textId), "");
}

}  // namespace
}  // namespace orvik::devices
