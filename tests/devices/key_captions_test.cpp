// What the on-screen keys show for their assignments, and the key tables the
// captions come from.
#include "devices/key_captions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "devices/keyboard_key_table.h"

namespace orvik::devices {

// Readable expectations (found by argument-dependent lookup).
void PrintTo(CaptionKind kind, std::ostream* os) {
  // gtest finds this PrintTo by argument-dependent lookup when it prints a CaptionKind in a
  // failure message; a value outside the three cases falls out of the switch and prints as its
  // integer.
  switch (kind) {
    case CaptionKind::None: *os << "None"; return;
    case CaptionKind::TextIds: *os << "TextIds"; return;
    case CaptionKind::Literal: *os << "Literal"; return;
  }
  *os << static_cast<int>(kind);
}

namespace {

using settings::KeyAssignmentEntry;

// Sets only the three bytes that CaptionForAssignment is tested on; every other field of
// KeyAssignmentEntry keeps its default-constructed value.
KeyAssignmentEntry Entry(uint8_t type, uint8_t p1, uint8_t p2) {
  KeyAssignmentEntry e;
  e.type = type;
  e.p1 = p1;
  e.p2 = p2;
  return e;
}

// One row of the table-driven test: `what` labels the trace, type/p1/p2 are the assignment bytes,
// and kind with parts is the caption expected for them.
struct CaptionCase {
  const char* what;
  uint8_t type, p1, p2;
  CaptionKind kind;
  std::vector<std::string> parts;
};

TEST(KeyCaptionsTest, AssignmentsShowTheirCaptions) {
  // Macro assignments take their caption from this list, indexed by p1: type 0x70 with p1 1 gives
  // "Combo", and p1 2 is past a two-entry list, so it gives None.
  const std::vector<std::string> macros = {"Reload", "Combo"};
  // Worked masks: p1 0x05 is 0x01|0x04, which gives LCtrl then LAlt in table-row order. p1 0x82 is
  // 0x02|0x80, which gives LShift then RWin. A consumer usage is p1 plus p2 shifted up a byte, so
  // 0x92 with 0x01 is 0x0192 (calc), while 0x0292 has no row.
  const CaptionCase cases[] = {
      {"plain key", 0x20, 0x00, 0x04, CaptionKind::TextIds, {"keyboard_key_A"}},
      {"modifier alone is a row of its own", 0x20, 0x20, 0x00, CaptionKind::TextIds,
       {"keyboard_key_RShift"}},
      {"modifier with a key", 0x20, 0x01, 0x06, CaptionKind::TextIds,
       {"keyboard_key_LCtrl", "keyboard_key_C"}},
      {"two modifiers in row order with a key", 0x20, 0x05, 0x2B, CaptionKind::TextIds,
       {"keyboard_key_LCtrl", "keyboard_key_LAlt", "keyboard_key_Tab"}},
      {"two modifiers without a key", 0x20, 0x82, 0x00, CaptionKind::TextIds,
       {"keyboard_key_LShift", "keyboard_key_RWin"}},
      {"modifier with a usage the table lacks", 0x20, 0x10, 0xE8, CaptionKind::TextIds,
       {"keyboard_key_RCtrl"}},
      {"usage the table lacks, no modifier", 0x20, 0x00, 0xE8, CaptionKind::None, {}},
      {"disabled key", 0x00, 0x00, 0x00, CaptionKind::TextIds, {"close_text"}},
      {"keyboard usage 0/0", 0x20, 0x00, 0x00, CaptionKind::TextIds, {"close_text"}},
      {"type 0 with a usage reads as the key", 0x00, 0x00, 0x29, CaptionKind::TextIds,
       {"keyboard_key_Esc"}},
      {"consumer key", 0x30, 0xE9, 0x00, CaptionKind::TextIds, {"media_vol_add"}},
      {"consumer key, high usage byte", 0x30, 0x92, 0x01, CaptionKind::TextIds, {"media_calc"}},
      {"unknown consumer usage", 0x30, 0x92, 0x02, CaptionKind::None, {}},
      {"mouse button by mask", 0x10, 0x04, 0x00, CaptionKind::TextIds, {"mouse_key_middle"}},
      {"swing right (bit 7)", 0x11, 0x35, 0x83, CaptionKind::TextIds, {"mouse_key_right_Swing"}},
      {"swing left", 0x11, 0x35, 0x03, CaptionKind::TextIds, {"mouse_key_left_Swing"}},
      {"wheel down (bit 7)", 0x12, 0x00, 0x80, CaptionKind::TextIds, {"mouse_key_down_Swing"}},
      {"wheel up", 0x12, 0x00, 0x05, CaptionKind::TextIds, {"mouse_key_up_Swing"}},
      {"DPI cycle", 0x13, 0x03, 0x00, CaptionKind::TextIds, {"mouse_key_DPI_loop"}},
      {"fire, any interval", 0x14, 0x50, 0x02, CaptionKind::TextIds, {"mouse_key_fire_key"}},
      {"DPI shift by type alone", 0x16, 0x90, 0x01, CaptionKind::TextIds, {"mouse_key_DPI_shift"}},
      {"editing shortcut", 0x22, 0x00, 0x04, CaptionKind::TextIds, {"custem_select_all"}},
      {"system key", 0x40, 0x02, 0x00, CaptionKind::TextIds, {"system_sleep"}},
      {"macro in range", 0x70, 0x01, 0x02, CaptionKind::Literal, {"Combo"}},
      {"repeated macro in range", 0x71, 0x00, 0x09, CaptionKind::Literal, {"Reload"}},
      {"macro past the list", 0x70, 0x02, 0x00, CaptionKind::None, {}},
      {"Fn", 0xA0, 0x01, 0x00, CaptionKind::TextIds, {"keyboard_key_FN"}},
      {"game mode", 0xA0, 0x1B, 0x00, CaptionKind::TextIds, {"keyboard_key_GM"}},
      {"special function off", 0xA0, 0x00, 0x00, CaptionKind::TextIds, {"close_text"}},
      // p2 is 0 here: a lookup by p2 alone would name the LCtrl row.
      {"special function without a row", 0xA0, 0x24, 0x00, CaptionKind::None, {}},
      // p2 is 3 here: a lookup by p2 alone would name no key or a wrong one.
      {"M3", 0xD0, 0xA2, 0x03, CaptionKind::TextIds, {"keyboard_key_M3"}},
      {"M key number out of range", 0xD0, 0xA2, 0x06, CaptionKind::None, {}},
      {"kept as stored 0x15", 0x15, 0x01, 0x02, CaptionKind::None, {}},
      {"kept as stored 0xC0", 0xC0, 0x00, 0x00, CaptionKind::None, {}},
      {"gun key", 0x72, 0x01, 0x00, CaptionKind::None, {}},
      {"unknown type", 0x99, 0x00, 0x00, CaptionKind::Literal, {"关闭"}},
  };
  // Both kind and parts are compared for every case, so a Literal or None result must also have
  // exactly the expected parts.
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyCaption caption = CaptionForAssignment(Entry(c.type, c.p1, c.p2), macros);
    EXPECT_EQ(caption.kind, c.kind);
    EXPECT_EQ(caption.parts, c.parts);
  }
}

// Each row's type, p1 and p2 are packed as type<<16 | p1<<8 | p2 into one value, so for byte-sized
// fields two rows with the same triple collide in the set.
TEST(KeyCaptionsTest, KeyboardKeyTableHasUniqueIdsAndValues) {
  std::set<std::string> ids;
  std::set<uint32_t> values;
  for (const KeyboardKeyRow& row : KeyboardKeyTable()) {
    ASSERT_NE(row.textId, nullptr);
    EXPECT_TRUE(ids.insert(row.textId).second) << row.textId;
    EXPECT_TRUE(values.insert(row.type << 16 | row.p1 << 8 | row.p2).second) << row.textId;
  }
  // Rows the captions rely on by position: the eight modifiers first, in mask
  // order, then Fn and game mode last.
  const auto& table = KeyboardKeyTable();
  // Row i carries modifier mask 1<<i. For example, i = 5 is mask 0x20, which the caption case
  // above names keyboard_key_RShift.
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].type, 0x20);
    EXPECT_EQ(table[i].p1, 1u << i);
    EXPECT_EQ(table[i].p2, 0);
  }
  EXPECT_STREQ(table[0].textId, "keyboard_key_LCtrl");
  EXPECT_EQ(table[0].virtualKey, 0xA2);
  // Fn and game mode at rows 140 and 141 mean the table has at least 142 rows; M5 sits just before
  // them.
  EXPECT_STREQ(table[140].textId, "keyboard_key_FN");
  EXPECT_STREQ(table[141].textId, "keyboard_key_GM");
  EXPECT_STREQ(table[139].textId, "keyboard_key_M5");
}

// DefaultCaptionId must be empty exactly for the listed keys. Every other key's id must be the
// single part captioned for its default assignment.
TEST(KeyCaptionsTest, EveryKeyOfTheDefaultTableHasALegend) {
  // Positions without a key and the special key 17 (a firmware function
  // with no caption of its own) are the only keys without one.
  const std::set<int> without = {17, 18, 19, 20, 104};
  for (int k = 0; k < kKeyboardKeyCount; ++k) {
    SCOPED_TRACE(k);
    const std::string id = DefaultCaptionId(k);
    EXPECT_EQ(id.empty(), without.count(k) == 1) << id;
    if (id.empty()) continue;
    // The legend's row is the key's own default assignment.
    const KeyAssignment& def = DefaultKeyTable()[static_cast<size_t>(k)];
    // An empty macro list is passed, and exactly one part is required, so no listed key's default
    // may be a macro or a modifier-plus-key pair.
    const KeyCaption caption = CaptionForAssignment(Entry(def.type, def.p1, def.p2), {});
    ASSERT_EQ(caption.parts.size(), 1u);
    EXPECT_EQ(caption.parts[0], id);
  }
  EXPECT_EQ(DefaultCaptionId(0), "keyboard_key_Esc");
  EXPECT_EQ(DefaultCaptionId(84), "keyboard_key_LShift");
  EXPECT_EQ(DefaultCaptionId(110), "keyboard_key_FN");
  EXPECT_EQ(DefaultCaptionId(122), "keyboard_key_M3");
  // Indices outside 0..kKeyboardKeyCount-1 give an empty id rather than reading the table.
  EXPECT_EQ(DefaultCaptionId(-1), "");
  EXPECT_EQ(DefaultCaptionId(kKeyboardKeyCount), "");
}

TEST(KeyCaptionsTest, SmallTablesAreInPanelOrder) {
  const auto& buttons = MouseButtonRows();
  ASSERT_EQ(buttons.size(), 5u);
  // Panel order differs from bit order: middle (0x04) comes before right (0x02), and back (0x08)
  // comes last.
  const uint8_t masks[] = {0x01, 0x04, 0x02, 0x10, 0x08};  // left, middle, right, forward, back
  for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i].p1, masks[i]) << i;

  const auto& consumer = ConsumerRows();
  ASSERT_EQ(consumer.size(), 18u);
  EXPECT_STREQ(consumer.front().textId, "media_text");
  // The consumer usage is p1 as the low byte and p2 as the high byte; the first row's bytes
  // combine to 0x0183.
  EXPECT_EQ(consumer.front().p1 | consumer.front().p2 << 8, 0x0183);
  EXPECT_STREQ(consumer.back().textId, "media_mail");
  EXPECT_EQ(SystemRows().size(), 3u);

  const auto& shortcuts = ShortcutRows();
  ASSERT_EQ(shortcuts.size(), 11u);
  // These are the keyboard usages each shortcut sends, every one with the LCtrl mask 0x01 in p1,
  // in the order the panel lists them.
  const uint8_t usages[] = {0x12, 0x11, 0x1D, 0x16, 0x06, 0x1B, 0x19, 0x09, 0x04, 0x2D, 0x2E};
  for (size_t i = 0; i < shortcuts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shortcuts[i].p1, 0x01);
    EXPECT_EQ(shortcuts[i].p2, usages[i]);
    // Its caption is LCtrl and the key.
    const KeyCaption c = CaptionForAssignment(Entry(0x20, shortcuts[i].p1, shortcuts[i].p2), {});
    // Because the expected part is the shortcut row's own textId, each shortcut id must match the
    // caption the key table gives its usage; for example, usage 0x04 is keyboard_key_A in the
    // plain-key case.
    EXPECT_EQ(c.parts, (std::vector<std::string>{"keyboard_key_LCtrl", shortcuts[i].textId}));
  }
}

}  // namespace
}  // namespace orvik::devices
