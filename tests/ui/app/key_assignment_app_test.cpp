// The key assignment panel end to end: a key clicked on the "Keys" tab, the
// function the user picks in the panel, the key's caption, the profile and
// the key table on the emulated keyboard; keys captured from the keyboard
// through the input hook or, without one, through the capture edit.
#include <QKeyEvent>
#include <QLineEdit>

#include "hook/device_hook.h"
#include "tests/ui/app/keyboard_app_fixture.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/panels/key_set_control.h"

namespace orvik::ui {
namespace {

using settings::KeyAssignmentEntry;

constexpr int kEsc = 0;  // the keyboard's key index 0
constexpr int kMacros = 3;

class KeyAssignmentTest : public KeyboardIntegrationTest {
 protected:
  // The program on the emulated keyboard with its first contact done, the
  // "Keys" tab shown; the input hook uses the fake desktop.
  Keyboard Start() { return StartOnPage(DevicePage::Keys); }

  CKeySetControlUI* Panel(const Keyboard& k) const { return k.page->KeySetPanel(); }

  template <typename T = CControlUI>
  T* Control(const Keyboard& k, const char* name) const {
    return ControlIn<T>(Panel(k), name);
  }

  void Choose(const Keyboard& k, const char* combo, int item) { ChooseIn(Panel(k), combo, item); }
  // The function combo's item for a category.
  void ChooseCategory(const Keyboard& k, int category) {
    auto* c = Control<CComboUI>(k, "keyset_function_combo");
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < c->GetCount(); ++i) {
      if (c->GetItemAt(i)->GetUserData().toInt() == category) {
        ASSERT_TRUE(c->SelectItem(i, false, true));
        return;
      }
    }
    FAIL() << "no item for category " << category;
  }
  void Type(const Keyboard& k, const char* edit, int value) {
    auto* e = Control<CEditUI>(k, edit);
    ASSERT_NE(e, nullptr) << edit;
    e->SetText(QString::number(value));
    Notify(e, "killfocus");
  }
  void PickModifier(const Keyboard& k, int option) {
    auto* o = Control<COptionUI>(k, ("key_ComBox_check_" + std::to_string(option)).c_str());
    ASSERT_NE(o, nullptr);
    o->Selected(true, true);
  }
  void ClickPanel(const Keyboard& k, const char* button) { Notify(Control(k, button), "click"); }

  // The key's record as the driver holds it, once it has taken every request.
  KeyAssignmentEntry DriverKey(const Keyboard& k, int key) {
    EXPECT_TRUE(Settled(k));
    return k.driver->GetKeyList()[static_cast<size_t>(key)].current;
  }
  std::vector<uint8_t> KeyOnKeyboard(int key) const {
    const std::vector<uint8_t> block = keyboard_->KeyBlock();
    const size_t at = static_cast<size_t>(EmulatedKeyboard::PositionOfKey(key)) * 3;
    return {block[at], block[at + 1], block[at + 2]};
  }
  int ProfileAssignment(const Keyboard& k, int key) {
    const Json::Value profile = settings::ReadJsonFile(ProfilePath(k));
    return profile["Device"][0]["KeyList"][key]["Assignment"].asInt();
  }

};

TEST_F(KeyAssignmentTest, AKeyClickedOnTheKeysTabShowsItsAssignment) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  CKeySetControlUI* panel = Panel(k);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->IsBound());
  CControlUI* hint = wnd_->GetPaintManager().FindSubControlByName(k.page, "key_panel_placeholder");
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(panel->IsVisible());
  EXPECT_TRUE(hint->IsVisible());

  const uint32_t border = k.page->KeyButton(kEsc)->GetBorderColor();
  Click(QStringLiteral("key_%1").arg(kEsc));
  EXPECT_EQ(k.page->GetSelectedKey(), kEsc);
  // The key being edited is marked, and only that one.
  EXPECT_NE(k.page->KeyButton(kEsc)->GetBorderColor(), border);
  Click(QStringLiteral("key_%1").arg(kEsc + 1));
  EXPECT_EQ(k.page->KeyButton(kEsc)->GetBorderColor(), border);
  Click(QStringLiteral("key_%1").arg(kEsc));
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_FALSE(hint->IsVisible());
  EXPECT_TRUE(panel->IsEditorShown());
  // Esc sends Esc: the keyboard page with no modifier.
  auto* category = Control<CComboUI>(k, "keyset_function_combo");
  ASSERT_NE(category, nullptr);
  EXPECT_EQ(category->GetItemAt(category->GetCurSel())->GetUserData(), QStringLiteral("6"));
  EXPECT_EQ(Control<CEditUI>(k, "keyset_keyboard_text_edit")->GetText(), QStringLiteral("Esc"));
  EXPECT_EQ(panel->GetModifier(), 0);
  EXPECT_FALSE(panel->ButtonsEnabled());

  // A keyboard offers neither the sensitivity nor the gun-key functions, and
  // a key holding one shows no editor rather than a page it does not have.
  for (int i = 0; i < category->GetCount(); ++i) {
    const int c = category->GetItemAt(i)->GetUserData().toInt();
    EXPECT_EQ(category->GetItemAt(i)->IsVisible(), c != 4 && c != 10) << c;
  }
  panel->LoadKeyRecord({{0, 0x13, 1, 0, 0}, {}});
  EXPECT_FALSE(panel->IsEditorShown());
  panel->LoadKeyRecord({{0, 0x72, 1, 0, 0}, {}});
  EXPECT_FALSE(panel->IsEditorShown());
  // A repeated macro the list does not have: the macro page, no macro.
  panel->LoadKeyRecord({{0, 0x71, 1, 12, 0}, {}});
  EXPECT_TRUE(panel->IsEditorShown());
  EXPECT_EQ(Control<CComboUI>(k, "keyset_macro_combo")->GetCurSel(), -1);
  EXPECT_EQ(Control<CEditUI>(k, "keyset_macro_cycle_edit")->GetText(), QStringLiteral("12"));
}

struct CategoryCase {
  const char* what;
  int category;
  std::function<void()> set;  // what the user does on the category's page
  KeyAssignmentEntry expected;
};

TEST_F(KeyAssignmentTest, EveryCategoryAppliesWhatItsControlsDescribe) {
  PrepareMacros(kMacros);
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("key_%1").arg(kEsc));
  CKeySetControlUI* panel = Panel(k);
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->MacroCount(), kMacros);
  const fs::path profile = ProfilePath(k);
  const std::string profileBefore = ReadAll(profile);
  const size_t keyTableWrites = CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP);

  const std::vector<CategoryCase> cases{
      {"mouse right", 1, [&] { Choose(k, "keyset_mousekey_combo", 2); }, {0, 0x10, 0x02, 0, 0}},
      {"swing right 5",
       2,
       [&] {
         Choose(k, "keyset_mouseswing_combo", 1);
         Type(k, "keyset_mouseswing_num_edit", 5);
         Type(k, "keyset_mouseswing_delay_edit", 3);
         Type(k, "keyset_mouseswing_speed_edit", 9);
       },
       {0, 0x11, 0x39, 0x85, 0}},
      {"wheel down 5, speed too high",
       3,
       [&] {
         Choose(k, "keyset_mousewheel_combo", 1);
         Type(k, "keyset_mousewheel_num_edit", 5);
         Type(k, "keyset_mousewheel_delay_edit", 0);
         Type(k, "keyset_mousewheel_speed_edit", 17);
       },
       {0, 0x12, 0x0F, 0xFB, 0}},
      {"fire",
       5,
       [&] {
         Type(k, "keyset_mousefire_interval_edit", 100);
         Type(k, "keyset_mousefire_num_edit", 3);
       },
       {0, 0x14, 100, 3, 0}},
      {"captured A with Shift",
       6,
       [&] {
         PickModifier(k, 2);
         ASSERT_TRUE(Panel(k)->CaptureScanKey(0x1E, false));
       },
       {0, 0x20, 0x02, 0x04, 0}},
      {"captured right Ctrl alone",
       6,
       [&] { ASSERT_TRUE(Panel(k)->CaptureScanKey(0x1D, true)); },
       {0, 0x20, 0x01, 0x00, 0}},
      {"media volume up", 7, [&] { Choose(k, "keyset_media_combo", 6); }, {0, 0x30, 0xE9, 0x00, 0}},
      {"system sleep", 8, [&] { Choose(k, "keyset_system_combo", 1); }, {0, 0x40, 0x02, 0x00, 0}},
      {"macro 2 while held",
       9,
       [&] {
         Choose(k, "keyset_macro_combo", 2);
         Choose(k, "keyset_macro_over_combo", 1);
       },
       {0, 0x70, 2, 1, 0}},
      {"macro 1 seven times",
       9,
       [&] {
         Choose(k, "keyset_macro_combo", 1);
         Choose(k, "keyset_macro_over_combo", 4);
         EXPECT_TRUE(Control(k, "keyset_macro_cycle_layout")->IsVisible());
         Type(k, "keyset_macro_cycle_edit", 7);
       },
       {0, 0x71, 1, 7, 0}},
      {"shortcut Ctrl+S",
       11,
       [&] { Choose(k, "keyset_combokey_combo", 3); },
       {0, 0x20, 0x01, 0x16, 0}},
      {"default", 0, [] {}, {0, 0x20, 0x00, 0x29, 0}},
  };
  for (const CategoryCase& c : cases) {
    ChooseCategory(k, c.category);
    c.set();
    EXPECT_EQ(panel->Current(), c.expected) << c.what;
    EXPECT_EQ(DriverKey(k, kEsc), c.expected) << c.what;
    EXPECT_TRUE(panel->ButtonsEnabled()) << c.what;
  }

  // The caption follows what the key does.
  ChooseCategory(k, 7);
  Choose(k, "keyset_media_combo", 6);
  EXPECT_TRUE(k.page->KeyButton(kEsc)->toolTip().endsWith(
      CResourceManager::GetInstance().GetText(QStringLiteral("media_vol_add"))));
  // Applied is not saved: nothing went to the keyboard or the disk.
  ASSERT_TRUE(Settled(k));
  EXPECT_EQ(CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP), keyTableWrites);
  EXPECT_EQ(ReadAll(profile), profileBefore);
}

// A number the key cannot hold is stored as the nearest one it can; the
// panel then shows what was stored, not what was typed.
TEST_F(KeyAssignmentTest, ANumberBeyondWhatTheKeyHoldsShowsAsStored) {
  PrepareMacros(kMacros);
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("key_%1").arg(kEsc));
  struct Case {
    int category;
    const char* edit;
    int typed;
    const char* shown;
  };
  const Case cases[] = {
      {2, "keyset_mouseswing_delay_edit", 17, "15"},
      {2, "keyset_mouseswing_speed_edit", 40, "15"},
      {2, "keyset_mouseswing_num_edit", 200, "127"},
      {2, "keyset_mouseswing_num_edit", 0, "1"},
      {2, "keyset_mouseswing_delay_edit", 3, "3"},
      {3, "keyset_mousewheel_speed_edit", 17, "15"},
      {3, "keyset_mousewheel_num_edit", 300, "127"},
      {5, "keyset_mousefire_interval_edit", 300, "255"},
      {5, "keyset_mousefire_num_edit", -4, "0"},
      {9, "keyset_macro_cycle_edit", 999, "255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + std::to_string(c.typed));
    ChooseCategory(k, c.category);
    if (c.category == 9) {
      Choose(k, "keyset_macro_combo", 1);
      Choose(k, "keyset_macro_over_combo", 4);
    }
    Type(k, c.edit, c.typed);
    EXPECT_EQ(Control<CEditUI>(k, c.edit)->GetText(), QLatin1String(c.shown));
    // What the panel shows is what the key holds: reading the panel back
    // builds the same assignment.
    const KeyAssignmentEntry stored = Panel(k)->Current();
    EXPECT_EQ(Panel(k)->BuildAssignment().current, stored);
    EXPECT_EQ(DriverKey(k, kEsc), stored);
  }
}

TEST_F(KeyAssignmentTest, SavingWritesTheKeyTableAndTheProfileAndSurvivesARestart) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("key_%1").arg(kEsc));
  ChooseCategory(k, 7);
  Choose(k, "keyset_media_combo", 6);
  ASSERT_TRUE(Settled(k));
  bus_.ClearWireLog();
  std::vector<uint8_t> expectedBlock = keyboard_->KeyBlock();
  const size_t esc = static_cast<size_t>(EmulatedKeyboard::PositionOfKey(kEsc)) * 3;
  expectedBlock[esc] = 0x30;
  expectedBlock[esc + 1] = 0xE9;
  expectedBlock[esc + 2] = 0x00;

  ClickPanel(k, "key_butt_prosave");
  ASSERT_TRUE(Settled(k));
  EXPECT_FALSE(Panel(k)->ButtonsEnabled());
  // The key table in its seven chunks, every other key as it was.
  EXPECT_EQ(CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP), 7u);
  EXPECT_EQ(keyboard_->KeyBlock(), expectedBlock);
  EXPECT_EQ(ProfileAssignment(k, kEsc), 0x30E900);

  // Started again, the program finds the key in the profile and writes it
  // to the keyboard, whatever the keyboard held meanwhile.
  wnd_->Close();
  wnd_.reset();
  keyboard_->Unplug();
  std::vector<uint8_t> factory = expectedBlock;
  factory[esc] = 0x20;
  factory[esc + 1] = 0x00;
  factory[esc + 2] = 0x29;
  keyboard_->SetKeyBlock(factory);
  keyboard_->Plug();
  Open();
  const Keyboard again = Connected();
  ASSERT_TRUE(again);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(Settled(again));
  EXPECT_EQ(KeyOnKeyboard(kEsc), (std::vector<uint8_t>{0x30, 0xE9, 0x00}));
  EXPECT_EQ(again.driver->GetKeyList()[kEsc].current, (KeyAssignmentEntry{0, 0x30, 0xE9, 0, 0}));
}

TEST_F(KeyAssignmentTest, CancelShowsTheKeyAgainAndDefaultShowsItsFactoryFunction) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("key_%1").arg(kEsc));
  ChooseCategory(k, 8);
  Choose(k, "keyset_system_combo", 2);
  ASSERT_EQ(Panel(k)->Current(), (KeyAssignmentEntry{0, 0x40, 0x04, 0, 0}));
  // The user moves on to the media page without applying, then cancels.
  auto* category = Control<CComboUI>(k, "keyset_function_combo");
  auto* system = Control<CComboUI>(k, "keyset_system_combo");
  ASSERT_TRUE(system->SelectItem(0, false, false));
  ClickPanel(k, "key_butt_keycancel");
  EXPECT_EQ(system->GetCurSel(), 2);
  EXPECT_EQ(category->GetItemAt(category->GetCurSel())->GetUserData(), QStringLiteral("8"));
  EXPECT_FALSE(Panel(k)->ButtonsEnabled());

  // Default shows the factory Esc; applied, the key is Esc again.
  ClickPanel(k, "key_butt_keydefalut");
  EXPECT_EQ(category->GetItemAt(category->GetCurSel())->GetUserData(), QStringLiteral("6"));
  EXPECT_EQ(Control<CEditUI>(k, "keyset_keyboard_text_edit")->GetText(), QStringLiteral("Esc"));
  EXPECT_TRUE(Panel(k)->ButtonsEnabled());
  ClickPanel(k, "key_butt_keysave");
  EXPECT_EQ(DriverKey(k, kEsc), (KeyAssignmentEntry{0, 0x20, 0x00, 0x29, 0}));
}

TEST_F(KeyAssignmentTest, ASaveTheKeyboardDoesNotTakeStopsAndIsTold) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  std::vector<QString> told;
  SetMessageResponder([&](const MessageRequest& r) {
    told.push_back(r.text);
    return 1;
  });
  Click(QStringLiteral("key_%1").arg(kEsc));
  ChooseCategory(k, 8);
  Choose(k, "keyset_system_combo", 1);
  ASSERT_TRUE(Settled(k));
  const std::string profileBefore = ReadAll(ProfilePath(k));
  // Every try of the key table is refused.
  for (int nth = 1; nth <= 30; ++nth) {
    keyboard_->AddFault(
        {sim::CommandFault::Kind::StatusError, hid::CMD_WRITE_KEYMAP, nth, 0xFF, {}});
  }

  ClickPanel(k, "key_butt_prosave");
  ASSERT_TRUE(test::WaitUntil([&] { return !told.empty(); }, 15000));
  ASSERT_TRUE(Settled(k));
  EXPECT_TRUE(told[0].contains(
      CResourceManager::GetInstance().GetText(QStringLiteral("device_send_refused"))))
      << told[0].toStdString();
  // The profile file keeps the user's assignment, as the notice says: it is
  // sent again.
  EXPECT_NE(ReadAll(ProfilePath(k)), profileBefore);
  const Json::Value saved = settings::ReadJsonFile(ProfilePath(k));
  EXPECT_EQ(settings::json::IntMember(saved["Device"][0]["KeyList"][kEsc], "Assignment"),
            (0x40 << 16) | (0x02 << 8));
  EXPECT_FALSE(keyboard_->InConfig());
  // The assignment is still in the driver's list: the next save sends it.
  EXPECT_EQ(k.driver->GetKeyList()[kEsc].current, (KeyAssignmentEntry{0, 0x40, 0x02, 0, 0}));
}

TEST_F(KeyAssignmentTest, TheCaptureEditTakesTheKeyboardWhileItHasTheFocus) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("key_%1").arg(kEsc));
  ChooseCategory(k, 6);
  auto* edit = Control<CEditUI>(k, "keyset_keyboard_text_edit");
  ASSERT_NE(edit, nullptr);

  Notify(edit, "setfocus");
  ASSERT_TRUE(desktop_.grabbed);
  ASSERT_TRUE(desktop_.sink);
  // Right Ctrl, then A: Ctrl+A. Releases capture nothing, so letting go of
  // Ctrl last keeps the A.
  constexpr int kLinuxRightCtrl = 97, kLinuxA = 30;
  desktop_.sink({kLinuxRightCtrl, true, 1});
  desktop_.sink({kLinuxA, true, 2});
  desktop_.sink({kLinuxA, false, 3});
  desktop_.sink({kLinuxRightCtrl, false, 4});
  EXPECT_EQ(edit->GetText(), QStringLiteral("A"));
  EXPECT_EQ(Panel(k)->GetModifier(), 1);
  EXPECT_EQ(DriverKey(k, kEsc), (KeyAssignmentEntry{0, 0x20, 0x01, 0x04, 0}));

  // Leaving the edit gives the keyboard back; so do hiding the window and
  // another device being shown.
  Notify(edit, "killfocus");
  EXPECT_FALSE(desktop_.grabbed);
  Notify(edit, "setfocus");
  ASSERT_TRUE(desktop_.grabbed);
  wnd_->ShowWindow(false);
  EXPECT_FALSE(desktop_.grabbed);
  wnd_->ShowWindow(true);
  Notify(edit, "setfocus");
  ASSERT_TRUE(desktop_.grabbed);
  bool handled = false;
  (void)wnd_->HandleCustomMessage(kWmActivate, 0, 0, handled);
  EXPECT_FALSE(desktop_.grabbed);
  Notify(edit, "setfocus");
  ASSERT_TRUE(desktop_.grabbed);
  keyboard_->Unplug();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->CurrentDevice() == nullptr; }));
  EXPECT_FALSE(desktop_.grabbed);
}

TEST_F(KeyAssignmentTest, WithoutADesktopKeyboardTheEditCapturesItsOwnKeys) {
  desktop_.grabbable = false;  // as on a Wayland session
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("key_%1").arg(kEsc));
  ChooseCategory(k, 6);
  auto* edit = Control<CEditUI>(k, "keyset_keyboard_text_edit");
  ASSERT_NE(edit, nullptr);
  Notify(edit, "setfocus");
  EXPECT_FALSE(desktop_.grabbed);
  EXPECT_EQ(Control(k, "keyset_capture_state")->GetText(),
            CResourceManager::GetInstance().GetText(QStringLiteral("keyset_capture_window_only")));

  // Insert typed into the edit (X key code 118): captured, never typed.
  constexpr quint32 kXInsert = 118;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier, kXInsert, 0, 0);
  QCoreApplication::sendEvent(edit->GetLineEdit(), &press);
  EXPECT_EQ(edit->GetText(),
            CResourceManager::GetInstance().GetText(QStringLiteral("keyboard_key_Insert")));
  EXPECT_EQ(DriverKey(k, kEsc), (KeyAssignmentEntry{0, 0x20, 0x00, 0x49, 0}));

  // Once the edit is left, its keys are not captured any more.
  Notify(edit, "killfocus");
  QKeyEvent again(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0);
  QCoreApplication::sendEvent(edit->GetLineEdit(), &again);
  EXPECT_EQ(DriverKey(k, kEsc), (KeyAssignmentEntry{0, 0x20, 0x00, 0x49, 0}));
}

}  // namespace
}  // namespace orvik::ui
