/*
 * Turns a key's stored assignment (type, p1, p2) into the caption it shows, and holds the lookup
 * tables behind that. CaptionForAssignment switches on the type byte and searches one table. That
 * is either the large keyboard-key table or one of the small fixed tables for mouse buttons,
 * sensitivity, mouse functions and editing. The consumer and system tables are themselves filtered
 * out of the keyboard-key table by type. Every table is a function-local static built once on
 * first call, so row pointers returned by the finders stay valid for the rest of the program.
 * DefaultCaptionId reuses the keyboard-key table to name a key's factory assignment.
 */
#include "devices/key_captions.h"

#include "devices/keyboard_key_table.h"

namespace orvik::devices {

namespace {

// Assignment type bytes as stored in an entry's type field; each switch case and each small table
// is keyed on one of these.
constexpr uint8_t kTypeDisabled = 0x00;
constexpr uint8_t kTypeMouseButton = 0x10;
constexpr uint8_t kTypeSwing = 0x11;
constexpr uint8_t kTypeWheel = 0x12;
constexpr uint8_t kTypeDpi = 0x13;
constexpr uint8_t kTypeFire = 0x14;
constexpr uint8_t kTypeDpiShift = 0x16;
constexpr uint8_t kTypeKey = 0x20;
constexpr uint8_t kTypeEditing = 0x22;
constexpr uint8_t kTypeShowWindow = 0x23;
constexpr uint8_t kTypeConsumer = 0x30;
constexpr uint8_t kTypeSystem = 0x40;
constexpr uint8_t kTypeMacro = 0x70;
constexpr uint8_t kTypeMacroRepeat = 0x71;
constexpr uint8_t kTypeSpecial = 0xA0;
constexpr uint8_t kTypeMKey = 0xD0;

// Rows 0-7 of the keyboard-key table are the eight modifiers; a 0x20 value
// that is not a whole row is read as these bits plus one plain key.
constexpr size_t kModifierRows = 8;

// Shared by the 0/0 keyboard case and the 0xA0 row with p1 0, so both show the same close caption.
constexpr const char* kCloseText = "close_text";
// Shown literally, with no language lookup, for any type byte the switch does not list.
constexpr const char* kUnknownTypeCaption = "关闭";

// The parts are kept in vector order, and that order is the order they are joined in for display.
KeyCaption Ids(std::vector<std::string> ids) {
  return KeyCaption{CaptionKind::TextIds, std::move(ids)};
}
// Shorthand for the common one-part caption.
KeyCaption Id(const char* id) { return Ids({id}); }

// Rows of a small table that match; `usesP2` says whether p2 takes part.
const AssignmentRow* FindRow(const std::vector<AssignmentRow>& rows, uint8_t type, uint8_t p1,
                             uint8_t p2, bool matchP1, bool matchP2) {
  // Returns the first row in table order whose type matches and whose p1 and p2 match when their
  // flags ask. The type test always applies, which lets one table such as MouseFunctionRows serve
  // several types. Example: type 0x16 with both flags false returns the DPI shift row whatever p1
  // and p2 hold.
  for (const AssignmentRow& row : rows) {
    if (row.type != type) continue;
    if (matchP1 && row.p1 != p1) continue;
    if (matchP2 && row.p2 != p2) continue;
    return &row;
  }
  // No row gives nullptr, which FromRow turns into a caption of kind None.
  return nullptr;
}

// A missing row gives kind None, so the key keeps its previous caption instead of going blank.
KeyCaption FromRow(const AssignmentRow* row) {
  return row != nullptr ? Id(row->textId) : KeyCaption{};
}

// Needs all three bytes to match and returns the first such row in table order.
const KeyboardKeyRow* FindKeyboardRow(uint8_t type, uint8_t p1, uint8_t p2) {
  for (const KeyboardKeyRow& row : KeyboardKeyTable()) {
    if (row.type == type && row.p1 == p1 && row.p2 == p2) return &row;
  }
  return nullptr;
}

// A keyboard usage that is no row of its own: its modifier names in row
// order, then the plain key. Matching every row that shares p1 or p2 would
// pull in every plain key whenever p1 is 0, so only set modifier bits and a
// non-zero usage count.
KeyCaption ComposedKeyCaption(uint8_t p1, uint8_t p2) {
  const auto& table = KeyboardKeyTable();
  std::vector<std::string> ids;
  // Relies on rows 0..7 being the modifiers, each with one mask bit in p1. Example: p1 0x11 adds
  // LCtrl (0x01) and then RCtrl (0x10), in that order.
  for (size_t i = 0; i < kModifierRows; ++i) {
    if ((p1 & table[i].p1) != 0) ids.emplace_back(table[i].textId);
  }
  // Plain keys sit in rows with p1 0 and the usage in p2, so the lookup uses p1 0 whatever
  // modifiers are set. p2 0x04 adds A; a usage with no row is simply skipped.
  if (p2 != 0) {
    const KeyboardKeyRow* plain = FindKeyboardRow(kTypeKey, 0, p2);
    if (plain != nullptr) ids.emplace_back(plain->textId);
  }
  // Nothing recognised, e.g. p1 0 with an unlisted usage, yields kind None rather than an empty
  // TextIds caption.
  if (ids.empty()) return {};
  return Ids(std::move(ids));
}

}  // namespace

// Each row is {virtual key, type, p1, p2, text id}. The array length is fixed by kKeyboardKeyRows,
// and more initializers than that fail to compile. Row order matters: the first eight rows must
// stay the modifiers for ComposedKeyCaption. Consumer and system rows reach ConsumerRows and
// SystemRows in the order written here.
const std::array<KeyboardKeyRow, kKeyboardKeyRows>& KeyboardKeyTable() {
  // Virtual-key codes are the desktop's key codes of the captured-key path;
  // keys without one (M keys, Fn, consumer keys the desktop does not report)
  // carry 0.
  static constexpr std::array<KeyboardKeyRow, kKeyboardKeyRows> kTable{{
      // Modifiers: p1 = mask bit.
      {0xA2, 0x20, 0x01, 0x00, "keyboard_key_LCtrl"},
      {0xA0, 0x20, 0x02, 0x00, "keyboard_key_LShift"},
      {0xA4, 0x20, 0x04, 0x00, "keyboard_key_LAlt"},
      {0x5B, 0x20, 0x08, 0x00, "keyboard_key_LWin"},
      {0xA3, 0x20, 0x10, 0x00, "keyboard_key_RCtrl"},
      {0xA1, 0x20, 0x20, 0x00, "keyboard_key_RShift"},
      {0xA5, 0x20, 0x40, 0x00, "keyboard_key_RAlt"},
      {0x5C, 0x20, 0x80, 0x00, "keyboard_key_RWin"},
      // Letters.
      {0x41, 0x20, 0x00, 0x04, "keyboard_key_A"},
      {0x42, 0x20, 0x00, 0x05, "keyboard_key_B"},
      {0x43, 0x20, 0x00, 0x06, "keyboard_key_C"},
      {0x44, 0x20, 0x00, 0x07, "keyboard_key_D"},
      {0x45, 0x20, 0x00, 0x08, "keyboard_key_E"},
      {0x46, 0x20, 0x00, 0x09, "keyboard_key_F"},
      {0x47, 0x20, 0x00, 0x0A, "keyboard_key_G"},
      {0x48, 0x20, 0x00, 0x0B, "keyboard_key_H"},
      {0x49, 0x20, 0x00, 0x0C, "keyboard_key_I"},
      {0x4A, 0x20, 0x00, 0x0D, "keyboard_key_J"},
      {0x4B, 0x20, 0x00, 0x0E, "keyboard_key_K"},
      {0x4C, 0x20, 0x00, 0x0F, "keyboard_key_L"},
      {0x4D, 0x20, 0x00, 0x10, "keyboard_key_M"},
      {0x4E, 0x20, 0x00, 0x11, "keyboard_key_N"},
      {0x4F, 0x20, 0x00, 0x12, "keyboard_key_O"},
      {0x50, 0x20, 0x00, 0x13, "keyboard_key_P"},
      {0x51, 0x20, 0x00, 0x14, "keyboard_key_Q"},
      {0x52, 0x20, 0x00, 0x15, "keyboard_key_R"},
      {0x53, 0x20, 0x00, 0x16, "keyboard_key_S"},
      {0x54, 0x20, 0x00, 0x17, "keyboard_key_T"},
      {0x55, 0x20, 0x00, 0x18, "keyboard_key_U"},
      {0x56, 0x20, 0x00, 0x19, "keyboard_key_V"},
      {0x57, 0x20, 0x00, 0x1A, "keyboard_key_W"},
      {0x58, 0x20, 0x00, 0x1B, "keyboard_key_X"},
      {0x59, 0x20, 0x00, 0x1C, "keyboard_key_Y"},
      {0x5A, 0x20, 0x00, 0x1D, "keyboard_key_Z"},
      // Digits 1..9, 0.
      {0x31, 0x20, 0x00, 0x1E, "keyboard_key_1"},
      {0x32, 0x20, 0x00, 0x1F, "keyboard_key_2"},
      {0x33, 0x20, 0x00, 0x20, "keyboard_key_3"},
      {0x34, 0x20, 0x00, 0x21, "keyboard_key_4"},
      {0x35, 0x20, 0x00, 0x22, "keyboard_key_5"},
      {0x36, 0x20, 0x00, 0x23, "keyboard_key_6"},
      {0x37, 0x20, 0x00, 0x24, "keyboard_key_7"},
      {0x38, 0x20, 0x00, 0x25, "keyboard_key_8"},
      {0x39, 0x20, 0x00, 0x26, "keyboard_key_9"},
      {0x30, 0x20, 0x00, 0x27, "keyboard_key_0"},
      {0x0D, 0x20, 0x00, 0x28, "keyboard_key_Enter"},
      {0x1B, 0x20, 0x00, 0x29, "keyboard_key_Esc"},
      {0x08, 0x20, 0x00, 0x2A, "keyboard_key_Backspace"},
      {0x09, 0x20, 0x00, 0x2B, "keyboard_key_Tab"},
      {0x20, 0x20, 0x00, 0x2C, "keyboard_key_Space"},
      // Punctuation (0x32 is the ISO key K42, below).
      {0xBD, 0x20, 0x00, 0x2D, "keyboard_key_Minus"},
      {0xBB, 0x20, 0x00, 0x2E, "keyboard_key_Equal"},
      {0xDB, 0x20, 0x00, 0x2F, "keyboard_key_LBracket"},
      {0xDD, 0x20, 0x00, 0x30, "keyboard_key_RBracket"},
      {0xDC, 0x20, 0x00, 0x31, "keyboard_key_Backslash"},
      {0xBA, 0x20, 0x00, 0x33, "keyboard_key_Semicolon"},
      {0xDE, 0x20, 0x00, 0x34, "keyboard_key_Quote"},
      {0xC0, 0x20, 0x00, 0x35, "keyboard_key_Grave"},
      {0xBC, 0x20, 0x00, 0x36, "keyboard_key_Comma"},
      {0xBE, 0x20, 0x00, 0x37, "keyboard_key_Period"},
      {0xBF, 0x20, 0x00, 0x38, "keyboard_key_Slash"},
      {0x14, 0x20, 0x00, 0x39, "keyboard_key_CapsLock"},
      // F1..F12.
      {0x70, 0x20, 0x00, 0x3A, "keyboard_key_F1"},
      {0x71, 0x20, 0x00, 0x3B, "keyboard_key_F2"},
      {0x72, 0x20, 0x00, 0x3C, "keyboard_key_F3"},
      {0x73, 0x20, 0x00, 0x3D, "keyboard_key_F4"},
      {0x74, 0x20, 0x00, 0x3E, "keyboard_key_F5"},
      {0x75, 0x20, 0x00, 0x3F, "keyboard_key_F6"},
      {0x76, 0x20, 0x00, 0x40, "keyboard_key_F7"},
      {0x77, 0x20, 0x00, 0x41, "keyboard_key_F8"},
      {0x78, 0x20, 0x00, 0x42, "keyboard_key_F9"},
      {0x79, 0x20, 0x00, 0x43, "keyboard_key_F10"},
      {0x7A, 0x20, 0x00, 0x44, "keyboard_key_F11"},
      {0x7B, 0x20, 0x00, 0x45, "keyboard_key_F12"},
      // Print Screen .. Up.
      {0x2C, 0x20, 0x00, 0x46, "keyboard_key_PrtSc"},
      {0x91, 0x20, 0x00, 0x47, "keyboard_key_ScrLk"},
      {0x13, 0x20, 0x00, 0x48, "keyboard_key_Pause"},
      {0x2D, 0x20, 0x00, 0x49, "keyboard_key_Insert"},
      {0x24, 0x20, 0x00, 0x4A, "keyboard_key_Home"},
      {0x21, 0x20, 0x00, 0x4B, "keyboard_key_PgUp"},
      {0x2E, 0x20, 0x00, 0x4C, "keyboard_key_Delete"},
      {0x23, 0x20, 0x00, 0x4D, "keyboard_key_End"},
      {0x22, 0x20, 0x00, 0x4E, "keyboard_key_PgDn"},
      {0x27, 0x20, 0x00, 0x4F, "keyboard_key_Right"},
      {0x25, 0x20, 0x00, 0x50, "keyboard_key_Left"},
      {0x28, 0x20, 0x00, 0x51, "keyboard_key_Down"},
      {0x26, 0x20, 0x00, 0x52, "keyboard_key_Up"},
      // Keypad.
      {0x90, 0x20, 0x00, 0x53, "keyboard_key_NumLock"},
      {0x6F, 0x20, 0x00, 0x54, "keyboard_key_NumDiv"},
      {0x6A, 0x20, 0x00, 0x55, "keyboard_key_NumMul"},
      {0x6D, 0x20, 0x00, 0x56, "keyboard_key_NumSub"},
      {0x6B, 0x20, 0x00, 0x57, "keyboard_key_NumAdd"},
      {0x0D, 0x20, 0x00, 0x58, "keyboard_key_NumEnter"},
      {0x61, 0x20, 0x00, 0x59, "keyboard_key_Num1"},
      {0x62, 0x20, 0x00, 0x5A, "keyboard_key_Num2"},
      {0x63, 0x20, 0x00, 0x5B, "keyboard_key_Num3"},
      {0x64, 0x20, 0x00, 0x5C, "keyboard_key_Num4"},
      {0x65, 0x20, 0x00, 0x5D, "keyboard_key_Num5"},
      {0x66, 0x20, 0x00, 0x5E, "keyboard_key_Num6"},
      {0x67, 0x20, 0x00, 0x5F, "keyboard_key_Num7"},
      {0x68, 0x20, 0x00, 0x60, "keyboard_key_Num8"},
      {0x69, 0x20, 0x00, 0x61, "keyboard_key_Num9"},
      {0x60, 0x20, 0x00, 0x62, "keyboard_key_Num0"},
      {0x6E, 0x20, 0x00, 0x63, "keyboard_key_NumDot"},
      {0x5D, 0x20, 0x00, 0x65, "keyboard_key_App"},
      // International keys, named by their key-position numbers.
      {0xE2, 0x20, 0x00, 0x64, "keyboard_key_K45"},
      {0xC1, 0x20, 0x00, 0x87, "keyboard_key_K56"},
      {0xDC, 0x20, 0x00, 0x89, "keyboard_key_K14"},
      {0xC2, 0x20, 0x00, 0x85, "keyboard_key_K107"},
      {0x1D, 0x20, 0x00, 0x8B, "keyboard_key_K131"},
      {0x1C, 0x20, 0x00, 0x8A, "keyboard_key_K132"},
      {0xF2, 0x20, 0x00, 0x88, "keyboard_key_K133"},
      {0x19, 0x20, 0x00, 0x91, "keyboard_key_K150"},
      {0x15, 0x20, 0x00, 0x90, "keyboard_key_K151"},
      {0xDE, 0x20, 0x00, 0x32, "keyboard_key_K42"},
      // Consumer keys (p1 low, p2 high usage byte), in list order.
      {0xB5, 0x30, 0x83, 0x01, "media_text"},
      {0xB3, 0x30, 0xCD, 0x00, "media_play"},
      {0xB2, 0x30, 0xB7, 0x00, "media_stop"},
      {0xB1, 0x30, 0xB6, 0x00, "media_prev"},
      {0xB0, 0x30, 0xB5, 0x00, "media_next"},
      {0xAE, 0x30, 0xEA, 0x00, "media_vol_sub"},
      {0xAF, 0x30, 0xE9, 0x00, "media_vol_add"},
      {0xAD, 0x30, 0xE2, 0x00, "media_mute"},
      {0xAC, 0x30, 0x23, 0x02, "web_text"},
      {0xA8, 0x30, 0x27, 0x02, "web_refresh"},
      {0xA9, 0x30, 0x26, 0x02, "wed_stop"},
      {0xA6, 0x30, 0x24, 0x02, "wed_back"},
      {0xA7, 0x30, 0x25, 0x02, "wed_forward"},
      {0xAB, 0x30, 0x2A, 0x02, "wed_favorite"},
      {0xAA, 0x30, 0x21, 0x02, "web_search"},
      {0xB6, 0x30, 0x94, 0x01, "media_mypc"},
      {0xB7, 0x30, 0x92, 0x01, "media_calc"},
      {0xB4, 0x30, 0x8A, 0x01, "media_mail"},
      // System keys.
      {0x00, 0x40, 0x01, 0x00, "system_power"},
      {0x5F, 0x40, 0x02, 0x00, "system_sleep"},
      {0x00, 0x40, 0x04, 0x00, "system_wake_up"},
      // M keys, Fn, game mode.
      {0x00, 0xD0, 0xA2, 0x01, "keyboard_key_M1"},
      {0x00, 0xD0, 0xA2, 0x02, "keyboard_key_M2"},
      {0x00, 0xD0, 0xA2, 0x03, "keyboard_key_M3"},
      {0x00, 0xD0, 0xA2, 0x04, "keyboard_key_M4"},
      {0x00, 0xD0, 0xA2, 0x05, "keyboard_key_M5"},
      {0x00, 0xA0, 0x01, 0x00, "keyboard_key_FN"},
      {0x00, 0xA0, 0x1B, 0x00, "keyboard_key_GM"},
  }};
  // Callers index this array directly, e.g. table[i] for the modifier rows, so its layout is part
  // of the interface.
  return kTable;
}

// Matched on p1 alone, one button bit per row. A p1 with two bits set, such as 0x03, finds no row
// and so has no caption.
const std::vector<AssignmentRow>& MouseButtonRows() {
  static const std::vector<AssignmentRow> kRows{
      {kTypeMouseButton, 0x01, 0, "mouse_key_left"},
      {kTypeMouseButton, 0x04, 0, "mouse_key_middle"},
      {kTypeMouseButton, 0x02, 0, "mouse_key_right"},
      {kTypeMouseButton, 0x10, 0, "mouse_key_forward"},
      {kTypeMouseButton, 0x08, 0, "mouse_key_back"},
  };
  return kRows;
}

// Sensitivity actions keyed by p1 values 1, 2 and 3; p2 is never compared.
const std::vector<AssignmentRow>& DpiRows() {
  static const std::vector<AssignmentRow> kRows{
      {kTypeDpi, 0x01, 0, "mouse_key_DPI_add"},
      {kTypeDpi, 0x02, 0, "mouse_key_DPI_sub"},
      {kTypeDpi, 0x03, 0, "mouse_key_DPI_loop"},
  };
  return kRows;
}

// Rows of four types share one table, and lookups always filter by type first. For 0xA0, p1 picks
// the function: 0x01 Fn, 0x02 smart key, 0x1B game mode, 0x00 the close caption.
const std::vector<AssignmentRow>& MouseFunctionRows() {
  static const std::vector<AssignmentRow> kRows{
      {kTypeFire, 0, 0, "mouse_key_fire_key"},
      {kTypeDpiShift, 0, 0, "mouse_key_DPI_shift"},
      {kTypeShowWindow, 0, 0, "show_window"},
      {kTypeSpecial, 0x01, 0, "keyboard_key_FN"},
      {kTypeSpecial, 0x02, 0, "mouse_key_smart_key"},
      {kTypeSpecial, 0x1B, 0, "keyboard_key_GM"},
      {kTypeSpecial, 0x00, 0, kCloseText},
  };
  return kRows;
}

// All editing rows share p1 0 and differ only by p2 0..8, so captioning must match p2 as well.
const std::vector<AssignmentRow>& EditingRows() {
  static const std::vector<AssignmentRow> kRows{
      {kTypeEditing, 0, 0, "custem_cut"},        {kTypeEditing, 0, 1, "custem_copy"},
      {kTypeEditing, 0, 2, "custem_paste"},      {kTypeEditing, 0, 3, "custem_undo"},
      {kTypeEditing, 0, 4, "custem_select_all"}, {kTypeEditing, 0, 5, "custem_find"},
      {kTypeEditing, 0, 6, "custem_new"},        {kTypeEditing, 0, 7, "custem_save"},
      {kTypeEditing, 0, 8, "custem_open"},
  };
  return kRows;
}

const std::vector<AssignmentRow>& ConsumerRows() {
  // Built once by filtering type 0x30 rows out of the keyboard-key table, keeping table order.
  // Both usage bytes are matched when captioning; e.g. p1 0xCD with p2 0x00 gives media_play.
  static const std::vector<AssignmentRow> kRows = [] {
    std::vector<AssignmentRow> rows;
    for (const KeyboardKeyRow& row : KeyboardKeyTable()) {
      if (row.type == kTypeConsumer) rows.push_back({row.type, row.p1, row.p2, row.textId});
    }
    return rows;
  }();
  return kRows;
}

const std::vector<AssignmentRow>& SystemRows() {
  // Same one-time filtering as ConsumerRows, for the type 0x40 rows.
  static const std::vector<AssignmentRow> kRows = [] {
    std::vector<AssignmentRow> rows;
    for (const KeyboardKeyRow& row : KeyboardKeyTable()) {
      if (row.type == kTypeSystem) rows.push_back({row.type, row.p1, row.p2, row.textId});
    }
    return rows;
  }();
  return kRows;
}

// Every row carries the LCtrl bit 0x01 in p1 and a plain usage in p2. CaptionForAssignment does
// not read this table. It captions such an entry as LCtrl plus the key through ComposedKeyCaption,
// e.g. p1 0x01 with p2 0x12 gives LCtrl then O.
const std::vector<AssignmentRow>& ShortcutRows() {
  static const std::vector<AssignmentRow> kRows{
      {kTypeKey, 0x01, 0x12, "keyboard_key_O"},     {kTypeKey, 0x01, 0x11, "keyboard_key_N"},
      {kTypeKey, 0x01, 0x1D, "keyboard_key_Z"},     {kTypeKey, 0x01, 0x16, "keyboard_key_S"},
      {kTypeKey, 0x01, 0x06, "keyboard_key_C"},     {kTypeKey, 0x01, 0x1B, "keyboard_key_X"},
      {kTypeKey, 0x01, 0x19, "keyboard_key_V"},     {kTypeKey, 0x01, 0x09, "keyboard_key_F"},
      {kTypeKey, 0x01, 0x04, "keyboard_key_A"},     {kTypeKey, 0x01, 0x2D, "keyboard_key_Minus"},
      {kTypeKey, 0x01, 0x2E, "keyboard_key_Equal"},
  };
  return kRows;
}

KeyCaption CaptionForAssignment(const settings::KeyAssignmentEntry& entry,
                                const std::vector<std::string>& macroNames) {
  const uint8_t type = entry.type;
  const uint8_t p1 = entry.p1;
  const uint8_t p2 = entry.p2;
  switch (type) {
    // Types 0x00 and 0x20 are both read as keyboard usages and looked up against the 0x20 rows.
    case kTypeDisabled:
    case kTypeKey: {
      // An exact row wins first: p1 0x01 with p2 0 is the LCtrl row itself, and p1 0 with p2 0x04
      // is the A row. Only when none matches does 0/0 become close and any other pair get
      // composed, e.g. p1 0x01 with p2 0x04 gives LCtrl then A.
      if (const KeyboardKeyRow* row = FindKeyboardRow(kTypeKey, p1, p2)) return Id(row->textId);
      if (p1 == 0 && p2 == 0) return Id(kCloseText);
      return ComposedKeyCaption(p1, p2);
    }
    case kTypeMouseButton:
      return FromRow(FindRow(MouseButtonRows(), type, p1, p2, true, false));
    case kTypeSwing:
      // Only bit 0x80 of p2 picks the direction; p1 and the other p2 bits never change the
      // caption.
      return Id((p2 & 0x80) != 0 ? "mouse_key_right_Swing" : "mouse_key_left_Swing");
    case kTypeWheel:
      // The wheel uses the same p2 bit: set means down, clear means up.
      return Id((p2 & 0x80) != 0 ? "mouse_key_down_Swing" : "mouse_key_up_Swing");
    case kTypeDpi:
      return FromRow(FindRow(DpiRows(), type, p1, p2, true, false));
    case kTypeFire:
      // Fire shows one caption whatever its parameters.
      return Id("mouse_key_fire_key");
    case kTypeDpiShift:
    case kTypeShowWindow:
      // Neither byte is compared, so any parameters give the single row of that type.
      return FromRow(FindRow(MouseFunctionRows(), type, p1, p2, false, false));
    case kTypeEditing:
      return FromRow(FindRow(EditingRows(), type, p1, p2, true, true));
    case kTypeConsumer:
      return FromRow(FindRow(ConsumerRows(), type, p1, p2, true, true));
    case kTypeSystem:
      return FromRow(FindRow(SystemRows(), type, p1, p2, true, true));
    case kTypeMacro:
    case kTypeMacroRepeat:
      // p1 indexes the macro list, and the name is shown literally rather than resolved as a text
      // id. An index past the list's end gives kind None, so the key keeps its caption.
      if (p1 < macroNames.size()) return KeyCaption{CaptionKind::Literal, {macroNames[p1]}};
      return {};
    case kTypeSpecial:
    case kTypeMKey: {
      // MouseFunctionRows holds no 0xD0 rows, so an M key always falls through to the keyboard-key
      // table, where p2 picks M1..M5. A 0xA0 p1 found in neither table gives kind None.
      if (const AssignmentRow* row = FindRow(MouseFunctionRows(), type, p1, p2, true, false)) {
        return Id(row->textId);
      }
      // Only rows of the same type: an M key's p2 is its number, and a
      // plain key with that usage is no caption for it.
      for (const KeyboardKeyRow& row : KeyboardKeyTable()) {
        if (row.type == type && row.p1 == p1 && row.p2 == p2) return Id(row.textId);
      }
      return {};
    }
    case 0x72:  // gun key: its pattern has no caption on a key
    case 0x15:
    case 0x21:
    case 0x50:
    case 0x60:
    case 0xB0:
    case 0xC0:
      return {};
    default:
      // Only types not listed reach here; the silent types listed above return kind None instead.
      return KeyCaption{CaptionKind::Literal, {kUnknownTypeCaption}};
  }
}

std::string DefaultCaptionId(int keyIndex) {
  // An index outside the range gives an empty id instead of reading past the default table.
  if (keyIndex < 0 || keyIndex >= kKeyboardKeyCount) return {};
  const KeyAssignment& key = DefaultKeyTable()[static_cast<size_t>(keyIndex)];
  // Needs an exact type/p1/p2 row, unlike CaptionForAssignment. Type 0x00 is not read as 0x20
  // here, and nothing is composed, so a factory modifier-plus-key assignment gives an empty id.
  for (const KeyboardKeyRow& row : KeyboardKeyTable()) {
    if (row.type == key.type && row.p1 == key.p1 && row.p2 == key.p2) return row.textId;
  }
  return {};
}

}  // namespace orvik::devices
