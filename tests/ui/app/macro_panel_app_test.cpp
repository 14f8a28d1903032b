// The keyboard page's macro panel over the emulated keyboard (offscreen),
// with the input hook on a fake desktop: recording keys and buttons into a
// new macro, deleting a macro that keys use, the limit, and the row
// commands, as the window routes them.
#include <QKeyEvent>
#include <fstream>
#include <QLineEdit>
#include <QWindow>

#include "devices/macro_image.h"
#include "platform/file_chooser.h"
#include "settings/macro_store.h"
#include "tests/ui/app/keyboard_app_fixture.h"
#include "ui/framework/edit.h"
#include "ui/panels/device_profile.h"
#include "ui/panels/macro_control.h"

namespace orvik::ui {
namespace {

constexpr int kLinuxA = 30;
constexpr int kLinuxB = 48;
constexpr char kOtherProfile[] = "2026_02_02_00_00_00_000";

class MacroPanelTest : public KeyboardIntegrationTest {
 protected:
  void SetUp() override {
    KeyboardIntegrationTest::SetUp();
    SetMessageResponder([this](const MessageRequest& r) {
      messages_ << r.text;
      return 1;
    });
  }
  void TearDown() override {
    platform::SetFileChooserForTesting({});
    KeyboardIntegrationTest::TearDown();
  }

  Keyboard Start() { return StartOnPage(DevicePage::Macros); }
  static CMacroControlUI* Panel(const Keyboard& k) { return k.page->MacroPanel(); }
  Json::Value MacroFile(const Keyboard& k) const {
    const auto& entry = Panel(k)->Store()->Entries()[static_cast<size_t>(Panel(k)->GetSelectedMacro())];
    return settings::ReadJsonFile(KeyboardFolder() / (entry.id + ".mac"));
  }

  QStringList messages_;
};

// A recording with the fixed delay (70000 typed: 65535 used): a key held
// down is one press, buttons are recorded, and Stop saves the macro, gives
// the keyboard back and lets the device and profile be switched again.
TEST_F(MacroPanelTest, ARecordingFromTheDesktopIsSavedWhenStopped) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  ASSERT_NE(Panel(k), nullptr);
  Click(QStringLiteral("macro_btn_name_add"));
  ASSERT_EQ(Panel(k)->GetMacroNames(), std::vector<std::string>{"macro_1"});
  EXPECT_EQ(Panel(k)->GetSelectedMacro(), 0);
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->View().macroNames == std::vector<std::string>{"macro_1"}; }));

  ControlIn<COptionUI>(Panel(k), "macro_check_time")->Selected(true, false);
  ControlIn<CEditUI>(Panel(k), "macro_fixed_time_edit")->SetText(QStringLiteral("70000"));
  Click(QStringLiteral("macro_btn_starredio"));
  ASSERT_TRUE(desktop_.grabbed);
  ASSERT_TRUE(desktop_.sink);
  EXPECT_EQ(ControlIn<CEditUI>(Panel(k), "macro_fixed_time_edit")->GetText(), QStringLiteral("65535"));
  EXPECT_FALSE(wnd_->GetPaintManager().FindControl(QStringLiteral("device_select_layout"))->IsEnabled());
  EXPECT_FALSE(k.page->ProfilePanel()->IsEnabled());

  desktop_.sink({kLinuxA, true, 1});
  desktop_.sink({kLinuxA, true, 2});  // the key's repeat
  desktop_.sink({kLinuxA, false, 3});
  desktop_.sink({kLinuxB, true, 4});
  desktop_.sink({kLinuxB, false, 5});
  ASSERT_TRUE(desktop_.buttons);
  desktop_.buttons({platform::RawButton::Right, true, 5, 5, 6});
  desktop_.buttons({platform::RawButton::Right, false, 5, 5, 7});
  EXPECT_EQ(Panel(k)->RowCount(), 6);
  Click(QStringLiteral("macro_btn_stopredio"));
  EXPECT_FALSE(desktop_.grabbed);
  EXPECT_TRUE(wnd_->GetPaintManager().FindControl(QStringLiteral("device_select_layout"))->IsEnabled());
  EXPECT_TRUE(k.page->ProfilePanel()->IsEnabled());

  struct Row {
    int type, button;
    const char* action;
  };
  const Row rows[] = {{10, 0x04, "down"}, {10, 0x04, "up"}, {10, 0x05, "down"},
                      {10, 0x05, "up"},   {1, 2, "down"},   {1, 2, "up"}};
  const Json::Value file = MacroFile(k);
  ASSERT_EQ(file["Events"].size(), std::size(rows));
  for (Json::ArrayIndex i = 0; i < file["Events"].size(); ++i) {
    SCOPED_TRACE(i);
    const Json::Value& e = file["Events"][i];
    EXPECT_EQ(e["Type"].asInt(), rows[i].type);
    EXPECT_EQ(e["Button"].asInt(), rows[i].button);
    EXPECT_EQ(e["Action"].asString(), rows[i].action);
    EXPECT_EQ(e["Delay"].asString(), "65535");
  }
  EXPECT_EQ(file["MacroName"].asString(), "macro_1");
  EXPECT_EQ(file["Version"].asInt(), 64);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
}

// Where the desktop's keyboard cannot be taken (a Wayland session), what is
// typed and clicked in the window is recorded: keys are kept from the
// widgets, buttons still work, and the click that stops is not recorded.
TEST_F(MacroPanelTest, WithoutADesktopKeyboardTheWindowsOwnInputIsRecorded) {
  desktop_.grabbable = false;
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("macro_btn_name_add"));
  ASSERT_EQ(Panel(k)->GetSelectedMacro(), 0);
  CControlUI* state = ControlIn<CControlUI>(Panel(k), "macro_record_state");
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->IsVisible());
  auto* name = ControlIn<CEditUI>(Panel(k), "macro_edit_macroname");
  ASSERT_NE(name, nullptr);
  const QString nameBefore = name->GetText();

  Click(QStringLiteral("macro_btn_starredio"));
  ASSERT_TRUE(Panel(k)->IsRecording());
  EXPECT_FALSE(desktop_.grabbed);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(state->IsVisible());
  EXPECT_EQ(state->GetText(),
            CResourceManager::GetInstance().GetText(QStringLiteral("macro_record_window_only")));

  QWindow* window = Panel(k)->window()->windowHandle();
  ASSERT_NE(window, nullptr);
  name->GetLineEdit()->setFocus();
  constexpr quint32 kXOffset = 8;
  for (const auto& [type, repeat] : {std::pair{QEvent::KeyPress, false}, std::pair{QEvent::KeyPress, true},
                                     std::pair{QEvent::KeyRelease, false}}) {
    QKeyEvent key(type, Qt::Key_A, Qt::NoModifier, kLinuxA + kXOffset, 0, 0, QStringLiteral("a"), repeat);
    QCoreApplication::sendEvent(window, &key);
  }
  EXPECT_EQ(name->GetText(), nameBefore);  // never typed
  QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(Panel(k)->RowCount(), 4);

  CControlUI* stop = ControlIn<CControlUI>(Panel(k), "macro_btn_stopredio");
  ASSERT_TRUE(stop->IsVisible());
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    stop->mapTo(stop->window(), stop->rect().center()));
  ASSERT_TRUE(test::WaitUntil([&] { return !Panel(k)->IsRecording(); }));
  EXPECT_FALSE(state->IsVisible());

  struct Row {
    int type, button;
    const char* action;
  };
  const Row rows[] = {{10, 0x04, "down"}, {10, 0x04, "up"}, {1, 2, "down"}, {1, 2, "up"}};
  const Json::Value file = MacroFile(k);
  ASSERT_EQ(file["Events"].size(), std::size(rows));
  for (Json::ArrayIndex i = 0; i < file["Events"].size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file["Events"][i]["Type"].asInt(), rows[i].type);
    EXPECT_EQ(file["Events"][i]["Button"].asInt(), rows[i].button);
    EXPECT_EQ(file["Events"][i]["Action"].asString(), rows[i].action);
  }
  // Keys typed after the recording reach the widgets again.
  QKeyEvent after(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kLinuxA + kXOffset, 0, 0, QStringLiteral("a"));
  QCoreApplication::sendEvent(window, &after);
  EXPECT_EQ(Panel(k)->RowCount(), 4);
}

// A macro made on the panel and given to a key reaches the keyboard when
// the key assignments are saved: its macro memory holds the image of the
// macro list, and the key's position runs the macro.
TEST_F(MacroPanelTest, AMacroGivenToAKeyReachesTheKeyboard) {
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Click(QStringLiteral("macro_btn_name_add"));
  ASSERT_EQ(Panel(k)->GetSelectedMacro(), 0);
  ASSERT_TRUE(Panel(k)->OnMenuInsert(QStringLiteral("left_click")));
  ASSERT_TRUE(Panel(k)->OnMenuInsert(QStringLiteral("right_down")));
  ASSERT_EQ(MacroFile(k)["Events"].size(), 3u);

  constexpr int kKey = 5;
  settings::KeyRecord record = k.driver->GetKeyList()[kKey];
  record.current = {0, 0x70, static_cast<uint8_t>(Panel(k)->GetSelectedMacroNumber()), 1, 0};
  k.driver->RequestKeyRecord(kKey, record);
  k.page->SaveKeysToDevice();
  ASSERT_TRUE(Settled(k));

  const devices::MacroImage image =
      devices::BuildMacroImage(KeyboardFolder(), static_cast<uint32_t>(EmulatedKeyboard::kMacroMemorySize));
  ASSERT_EQ(image.result, 0);
  // One macro of three events: the head, the offset table, the record.
  ASSERT_EQ(image.bytes.size(), 16u + 2 + 4 + 3 * 4);
  const std::vector<uint8_t> memory = keyboard_->MacroMemory();
  ASSERT_GE(memory.size(), image.bytes.size());
  EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), memory.begin()));
  const size_t position = static_cast<size_t>(EmulatedKeyboard::PositionOfKey(kKey)) * 3;
  const std::vector<uint8_t> block = keyboard_->KeyBlock();
  EXPECT_EQ(block[position], 0x70);
  EXPECT_EQ(block[position + 1], 0);
}

// Saving to the keyboard sends every macro with its events: a macro file
// whose name another program wrote in another encoding goes with its
// events; one that cannot be read as a macro stops the macros, the keyboard
// keeps what it had and the user is told, rather than the macro going out
// without its events.
TEST_F(MacroPanelTest, EveryMacroReachesTheKeyboardWithItsEventsOrNoneDoes) {
  PrepareMacros(2);
  const auto plant = [&](const char* bytes) {
    std::ofstream out(KeyboardFolder() / "macro1.mac", std::ios::binary | std::ios::trunc);
    out << bytes;
  };
  plant(
      "{\"MacroName\": \"caf\xE9\", \"Events\": [{\"Type\": 10, \"Button\": 4, "
      "\"Action\": \"down\", \"Delay\": \"300\"}]}");
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  k.page->SaveKeysToDevice();
  ASSERT_TRUE(Settled(k));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
  // Two macros of ten events and one: the second record ends the image.
  const size_t total = 16 + 2 * 6 + 11 * 4;
  const std::vector<uint8_t> sent = keyboard_->MacroMemory();
  ASSERT_GE(sent.size(), total);
  EXPECT_EQ(sent[2], total);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + total - 8, sent.begin() + total),
            (std::vector<uint8_t>{1, 0, 0, 0, 0x2C, 0x01, 0x8A, 0x04}));

  plant("{ damaged");
  k.page->SaveKeysToDevice();
  ASSERT_TRUE(Settled(k));
  ASSERT_TRUE(test::WaitUntil([&] { return !messages_.isEmpty(); }));
  EXPECT_EQ(messages_, QStringList{QStringLiteral("macro_file_unusable_text")});
  EXPECT_EQ(keyboard_->MacroMemory(), sent);
}

// Deleting the second of three macros asks twice (keys use it); keys that
// ran it return to their defaults and those on the third follow it down, in
// the profile in use (and on the keyboard) and in the device's other
// profile alike.
TEST_F(MacroPanelTest, DeletingAMacroFixesTheKeysOfEveryProfile) {
  PrepareMacros(3);
  const uint32_t onMacro1 = (0x70u << 16) | (1u << 8);
  const uint32_t onMacro2 = (0x70u << 16) | (2u << 8);
  const fs::path current = PrepareProfile([&](Json::Value& d) {
    d["KeyList"][0]["Assignment"] = onMacro1;
    d["KeyList"][1]["Assignment"] = onMacro2;
  });
  Json::Value list = settings::ReadJsonFile(KeyboardFolder() / "ProfileList.ini");
  Json::Value entry = list["profilelist"][0];
  entry["profilename"] = "other";
  entry["profileUUID"] = kOtherProfile;
  list["profilelist"].append(entry);
  ASSERT_TRUE(settings::WriteJsonFile(KeyboardFolder() / "ProfileList.ini", list));
  Json::Value other = settings::ReadJsonFile(current);
  other["profilename"] = "other";
  other["profileUUID"] = kOtherProfile;
  other["Device"][0]["KeyList"][0]["Assignment"] = 0;
  other["Device"][0]["KeyList"][1]["Assignment"] = 0;
  other["Device"][0]["KeyList"][5]["Assignment"] = onMacro1;
  other["Device"][0]["KeyList"][6]["Assignment"] = onMacro2;
  const fs::path otherPath = KeyboardFolder() / (std::string(kOtherProfile) + ".Json");
  ASSERT_TRUE(settings::WriteJsonFile(otherPath, other));

  const Keyboard k = Start();
  ASSERT_TRUE(k);
  ASSERT_EQ(Panel(k)->GetMacroNames(), (std::vector<std::string>{"M0", "M1", "M2"}));
  const settings::KeyAssignmentEntry esc = k.driver->GetKeyList()[0].defaults;
  Panel(k)->SelectMacro(1);
  bus_.ClearWireLog();
  Click(QStringLiteral("macro_btn_name_sub"));
  EXPECT_EQ(messages_, (QStringList{"message_text_4", "message_text_2"}));
  EXPECT_EQ(Panel(k)->GetMacroNames(), (std::vector<std::string>{"M0", "M2"}));
  EXPECT_FALSE(fs::exists(KeyboardFolder() / "macro1.mac"));
  ASSERT_TRUE(test::WaitUntil([&] { return CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP) >= 7; }));
  ASSERT_TRUE(Settled(k));

  EXPECT_EQ(k.driver->GetKeyList()[0].current, esc);
  EXPECT_EQ(k.driver->GetKeyList()[1].current.p1, 1);
  const Json::Value saved = settings::ReadJsonFile(current)["Device"][0]["KeyList"];
  EXPECT_EQ(saved[1]["Assignment"].asUInt(), onMacro1);
  const Json::Value fixed = settings::ReadJsonFile(otherPath)["Device"][0]["KeyList"];
  EXPECT_NE(fixed[5]["Assignment"].asUInt(), onMacro1);
  EXPECT_EQ(fixed[6]["Assignment"].asUInt(), onMacro1);
}

// The rows' menu and buttons change the rows and save them at once; a move
// goes at most 255 counts; at 50 macros neither add nor import makes one,
// and the import never writes over the selected macro.
TEST_F(MacroPanelTest, RowCommandsSaveAtOnceAndTheLimitIsKept) {
  PrepareMacros(settings::kMaxMacros);
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  Panel(k)->SelectMacro(0);
  const Json::Value before = MacroFile(k);
  ASSERT_EQ(before["Events"].size(), 10u);

  ControlIn<CEditUI>(Panel(k), "mouse_x_left_edit")->SetText(QStringLiteral("300"));
  Panel(k)->SelectMacro(0);
  ASSERT_TRUE(Panel(k)->OnMenuInsert(QStringLiteral("left_click")));  // after the first row
  Click(QStringLiteral("macro_inset_moveleftkey_btn"));
  Click(QStringLiteral("macro_btn_uptop"));
  Json::Value file = MacroFile(k);
  ASSERT_EQ(file["Events"].size(), 13u);
  EXPECT_EQ(file["Events"][0]["Type"].asInt(), settings::macro_event::kMoveX);
  EXPECT_EQ(file["Events"][0]["Button"].asInt(), 255);
  EXPECT_EQ(file["Events"][2]["Type"].asInt(), settings::macro_event::kMouseButton);
  EXPECT_EQ(file["Events"][2]["Action"].asString(), "down");
  EXPECT_EQ(file["Events"][3]["Action"].asString(), "up");
  Click(QStringLiteral("macro_btn_deleteall"));
  EXPECT_EQ(MacroFile(k)["Events"].size(), 0u);

  // Fifty macros: add and import are refused, and said so.
  const std::string firstFile = settings::RenderJsonFile(MacroFile(k));
  Click(QStringLiteral("macro_btn_name_add"));
  EXPECT_EQ(Panel(k)->GetMacroNames().size(), 50u);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], CResourceManager::GetInstance().GetText(QStringLiteral("macro_full_text")));
  const fs::path outside = KeyboardFolder() / "macro7.mac";
  platform::SetFileChooserForTesting([&](const platform::FileChoice&) { return outside; });
  Click(QStringLiteral("macro_btn_import"));
  EXPECT_EQ(messages_.size(), 2);
  EXPECT_EQ(Panel(k)->GetMacroNames().size(), 50u);
  EXPECT_EQ(settings::RenderJsonFile(MacroFile(k)), firstFile);
}

}  // namespace
}  // namespace orvik::ui
