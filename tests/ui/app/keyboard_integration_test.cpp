// A keyboard end to end: the main window with its device bar and pages, the
// discovery thread, the keyboard's driver and an emulated keyboard on a
// virtual bus, with the user's data folder in a temporary folder. The UI
// thread (this test's thread) never makes a transfer.
#include <mutex>
#include <string_view>

#include "platform/debug_log.h"
#include "tests/ui/app/keyboard_app_fixture.h"

namespace orvik::ui {
namespace {

TEST_F(KeyboardIntegrationTest, EveryKeyboardModelHasAHiddenItemAndAPageOnceItArrives) {
  Open();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->IsInitialised(); }));
  ASSERT_EQ(wnd_->Drivers().size(), 8u);
  for (devices::CCorvaneUSBDevice* driver : wnd_->Drivers()) {
    EXPECT_NE(dynamic_cast<CCorvaneKeyboardDevice*>(driver), nullptr);
  }
  ASSERT_EQ(wnd_->BarItems().size(), 8u);
  for (CDeviceOptionUI* item : wnd_->BarItems()) EXPECT_FALSE(item->IsItemVisible());
  EXPECT_EQ(wnd_->CurrentDevice(), nullptr);
  // No page is built before its device is there.
  for (size_t i = 0; i < wnd_->Devices()->Count(); ++i) {
    EXPECT_EQ(wnd_->Devices()->Page(i), nullptr);
  }
  // The arriving model gets its page, with its key buttons bound; the others
  // still have none.
  Plug(hid::KEYBOARD_PID_B4);
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_NE(k.page->KeyButton(0), nullptr);
  EXPECT_EQ(k.page->LightButton(64), k.page->KeyButton(64));
  int pages = 0;
  for (size_t i = 0; i < wnd_->Devices()->Count(); ++i) pages += wnd_->Devices()->Page(i) ? 1 : 0;
  EXPECT_EQ(pages, 1);
}

// Product id -> the on-screen layout it selects.
class KeyboardModelTest : public KeyboardIntegrationTest,
                          public ::testing::WithParamInterface<std::pair<uint16_t, int>> {};

TEST_P(KeyboardModelTest, ArrivalShowsTheSelectedPageAndReadsTheTables) {
  const auto [productId, layout] = GetParam();
  Plug(productId);
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  EXPECT_EQ(k.driver->GetDeviceEntry().productId, productId);

  int first = -1;
  int visible = 0;
  ASSERT_TRUE(wnd_->FirstVisibleItem(&first, &visible));
  EXPECT_EQ(visible, 1);
  CDeviceOptionUI* item = wnd_->BarItems()[static_cast<size_t>(first)];
  EXPECT_TRUE(item->IsSelected());
  auto* pages = dynamic_cast<CTabLayoutUI*>(wnd_->GetPaintManager().FindControl("device_switch"));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->GetCurSel(), item->GetPageIndex());
  EXPECT_FALSE(wnd_->GetPaintManager().FindControl("No_device_Link")->IsVisible());

  // First contact: begin, device information, the key block in 7 chunks,
  // the LED map in 3 chunks, end.
  const std::vector<uint8_t> commands = Commands(bus_.WireLog());
  const std::vector<uint8_t> expected = {1, 3, 7, 7, 7, 7, 7, 7, 7, 0x1B, 0x1B, 0x1B, 2};
  ASSERT_GE(commands.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(commands.begin(), commands.begin() + 13), expected);

  EXPECT_EQ(k.page->GetLayout(), layout);
  auto* layouts = dynamic_cast<CTabLayoutUI*>(
      wnd_->GetPaintManager().FindSubControlByName(k.page, "keyboard_device_key_layout"));
  ASSERT_NE(layouts, nullptr);
  EXPECT_EQ(layouts->GetCurSel(), layout);
  EXPECT_EQ(k.page->GetSelectPanel()->GetName(),
            QStringLiteral("keyboard_device_key_light_%1").arg(layout));
  // Every key is found at the position the keyboard keeps it.
  const auto positions = k.driver->GetKeyToPosition();
  EXPECT_EQ(positions.at(0), EmulatedKeyboard::PositionOfKey(0));
  EXPECT_EQ(positions.at(64), EmulatedKeyboard::PositionOfKey(64));
  EXPECT_EQ(positions.at(110), EmulatedKeyboard::PositionOfKey(110));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyboardModelTest,
    ::testing::Values(std::pair<uint16_t, int>{hid::KEYBOARD_PID_B1, 0},
                      std::pair<uint16_t, int>{hid::KEYBOARD_PID_B2, 0},
                      std::pair<uint16_t, int>{hid::KEYBOARD_PID_B3, 1},
                      std::pair<uint16_t, int>{hid::KEYBOARD_PID_B4, 2},
                      std::pair<uint16_t, int>{hid::KEYBOARD_PID_B5, 3},
                      std::pair<uint16_t, int>{hid::KEYBOARD_PID_B6, 5},
                      std::pair<uint16_t, int>{hid::KEYBOARD_PID_B7, 4}));

TEST_F(KeyboardIntegrationTest, TheKeysShowTheLiveFrameAndItMoves) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  CDeviceKeyButtonUI* key = k.page->LightButton(64);
  ASSERT_NE(key, nullptr);
  // The keyboard's panel is plain under its keys: one painter over them
  // draws them all, frame after frame.
  ASSERT_TRUE(test::WaitUntil([&] { return key->GetPaintOwner() != nullptr; }));
  // The default profile runs a coloured wave at full brightness: the key
  // leaves the white it was bound with, takes the frame's level, and its
  // colour moves on with the wave.
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->Lighting().GetLed(64).alpha == 255; }));
  ASSERT_TRUE(test::WaitUntil(
      [&] { return key->GetLightColour() != 0xFFFFFFu && key->GetLightOpacity() == 255; }));
  const uint32_t colour = key->GetLightColour();
  ASSERT_TRUE(test::WaitUntil([&] { return key->GetLightColour() != colour; }));
}

TEST_F(KeyboardIntegrationTest, TheProfileIsSeededOnTheFirstStartAndLoadedOnTheNext) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  const Json::Value list = settings::ReadJsonFile(KeyboardFolder() / "ProfileList.ini");
  ASSERT_TRUE(list["profilelist"].isArray());
  ASSERT_EQ(list["profilelist"].size(), 1u);
  EXPECT_EQ(list["profilelist"][0]["profilename"].asString(), "profile1");
  const fs::path profile =
      KeyboardFolder() / (list["profilelist"][0]["profileUUID"].asString() + ".Json");
  Json::Value root = settings::ReadJsonFile(profile);
  ASSERT_TRUE(root["Device"][0].isObject());
  EXPECT_EQ(root["profilename"].asString(), "profile1");
  EXPECT_EQ(k.driver->GetSettings()[1], root["Device"][0]["LightInfo"]["SelectItem"].asInt());
  ASSERT_TRUE(ConfigurationWritten());
  wnd_->Close();
  wnd_.reset();

  // The next start loads what the user has by then.
  root["Device"][0]["LightInfo"]["SelectItem"] = 4;
  root["Device"][0]["SystemStages"]["PollingRate"] = 3;
  ASSERT_TRUE(settings::WriteJsonFile(profile, root));
  keyboard_->Unplug();
  keyboard_->Plug();
  bus_.ClearWireLog();
  Open();
  const Keyboard again = Connected();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.driver->GetSettings()[1], 4);
  EXPECT_EQ(again.driver->GetSystemRecord().pollingRate, 3);
  ASSERT_TRUE(ConfigurationWritten());
  EXPECT_EQ(keyboard_->ParamMemory()[22], 3);
}

TEST_F(KeyboardIntegrationTest, ConnectingWritesSettingsMacrosAndKeyTable) {
  PrepareProfile([](Json::Value& d) {
    d["LightInfo"]["SelectItem"] = 25;  // beyond the keyboard's modes: written as 0
    d["LightInfo"]["Speed"] = 0;        // stored inverted on the keyboard
    d["LightInfo"]["Light"] = 3;
    d["LightInfo"]["Red"] = 10;
    d["LightInfo"]["Green"] = 20;
    d["LightInfo"]["Blue"] = 30;
    d["SystemStages"]["WinFlag"] = 1;
    d["SystemStages"]["PollingRate"] = 2;
    d["KeyList"][0]["Assignment"] = (0x20 << 16) | 0x3A;  // Esc sends F1
  });
  PrepareMacros(3);  // three macros of ten events each

  Plug();
  // A position the program knows no key for keeps the keyboard's own bytes.
  std::vector<uint8_t> block = keyboard_->KeyBlock();
  block[160 * 3] = 0x30;
  block[160 * 3 + 1] = 0xE9;
  block[160 * 3 + 2] = 0x00;
  keyboard_->SetKeyBlock(block);
  Open();
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(ConfigurationWritten());

  const std::vector<uint8_t> params = keyboard_->ParamMemory();
  const std::vector<uint8_t> expectedBlock = {0, 0, 3, 4, 0, 1, 10, 20, 30, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(params.begin(), params.begin() + 26), expectedBlock);

  const std::vector<uint8_t> macros = keyboard_->MacroMemory();
  EXPECT_EQ(macros[0], 0xAA);
  EXPECT_EQ(macros[1], 0x55);
  EXPECT_EQ(macros[2] | (macros[3] << 8), 154);
  EXPECT_EQ(macros[4] | (macros[5] << 8), 3);
  // The first event of the first macro: delay 100, key press of code 4.
  const int first = macros[16] | (macros[17] << 8);
  EXPECT_EQ(std::vector<uint8_t>(macros.begin() + first + 4, macros.begin() + first + 8),
            (std::vector<uint8_t>{100, 0, 0x80 | 10, 4}));

  const std::vector<uint8_t> keys = keyboard_->KeyBlock();
  const int esc = EmulatedKeyboard::PositionOfKey(0);
  EXPECT_EQ(std::vector<uint8_t>(keys.begin() + esc * 3, keys.begin() + esc * 3 + 3),
            (std::vector<uint8_t>{0x20, 0x00, 0x3A}));
  EXPECT_EQ(std::vector<uint8_t>(keys.begin() + 160 * 3, keys.begin() + 160 * 3 + 3),
            (std::vector<uint8_t>{0x30, 0xE9, 0x00}));
  EXPECT_EQ(CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP), 7u);

  // Esc shows that it no longer sends what its legend says; F1 does not.
  auto* page = dynamic_cast<CKeyboardPageUI*>(wnd_->CurrentDevice());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->KeyButton(0)->IsKeySetHidden());
  EXPECT_TRUE(page->KeyButton(1)->IsKeySetHidden());
}

TEST_F(KeyboardIntegrationTest, SettingsChangedOnTheKeyboardAreReadBack) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->IsNotifyAttached(); }));
  // The user switches the keyboard to effect 4 at brightness 1 with its own keys.
  keyboard_->ChangeSettingOnDevice(0, 2, 1);
  keyboard_->ChangeSettingOnDevice(0, 1, 4);
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->GetSettings()[1] == 4 && k.driver->GetSettings()[2] == 1; }));
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  const Json::Value root = settings::ReadJsonFile(ProfilePath(k));
  EXPECT_EQ(root["Device"][0]["LightInfo"]["SelectItem"].asInt(), 4);
  EXPECT_EQ(root["Device"][0]["LightInfo"]["Light"].asInt(), 1);
}

TEST_F(KeyboardIntegrationTest, AFailedReadBackChangesNothing) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  const auto before = k.driver->GetSettings();
  const fs::path path = ProfilePath(k);
  const Json::Value profileBefore = settings::ReadJsonFile(path);
  keyboard_->ChangeSettingOnDevice(0, 1, 9);  // unseen: its reply will be lost
  keyboard_->DropReplyTo(2);
  std::atomic<int> read{0};
  ASSERT_TRUE(k.driver->Post([&] { read = k.driver->ReadSettings(); }));
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  EXPECT_EQ(read.load(), -1);
  EXPECT_EQ(k.driver->GetSettings(), before);
  EXPECT_EQ(settings::ReadJsonFile(path), profileBefore);
}

TEST_F(KeyboardIntegrationTest, KeyPressesReachTheLighting) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->IsNotifyAttached(); }));
  keyboard_->PressKey(static_cast<uint8_t>(EmulatedKeyboard::PositionOfKey(64)));
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->KeyEventsSeen() == 1; }));
  EXPECT_EQ(k.driver->LastKeyEventKey(), 64);
  // A position no key index maps to is ignored.
  keyboard_->PressKey(165);
  keyboard_->PressKey(static_cast<uint8_t>(EmulatedKeyboard::PositionOfKey(0)));
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->KeyEventsSeen() == 2; }));
  EXPECT_EQ(k.driver->LastKeyEventKey(), 0);
}

// Counts the paints of a widget and its children.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// In an effect whose frame stands still (keys lit only when pressed) the
// page stops looking at the frame and nothing is painted; a key pressed on
// the keyboard brings the frames back and lights its key on screen.
TEST_F(KeyboardIntegrationTest, AStillFrameCostsNothingUntilItMoves) {
  PrepareProfile([](Json::Value& d) { d["LightInfo"]["SelectItem"] = 7; });
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->IsNotifyAttached(); }));
  CDeviceOptionUI* item = nullptr;
  for (CDeviceOptionUI* i : wnd_->BarItems()) {
    if (i->IsItemVisible()) item = i;
  }
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->IsLightingResting() && !item->HasTimer(TIMER_FRAME); }));
  constexpr int kKey = 64;
  CDeviceKeyButtonUI* key = k.page->LightButton(kKey);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetLightOpacity(), 0u);
  PaintCounter counter(k.page->GetSelectPanel());
  QTest::qWait(300);
  EXPECT_EQ(counter.paints, 0);
  EXPECT_FALSE(item->HasTimer(TIMER_FRAME));

  keyboard_->PressKey(static_cast<uint8_t>(EmulatedKeyboard::PositionOfKey(kKey)));
  EXPECT_TRUE(test::WaitUntil([&] { return key->GetLightOpacity() > 0; }));
  EXPECT_GT(counter.paints, 0);
  // Dark again, the page stops looking once more.
  EXPECT_TRUE(test::WaitUntil([&] {
    return key->GetLightOpacity() == 0 && k.driver->IsLightingResting() && !item->HasTimer(TIMER_FRAME);
  }));
}

TEST_F(KeyboardIntegrationTest, RemovalHidesTheItemAndReplugRestoresIt) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  keyboard_->Unplug();
  CControlUI* overlay = wnd_->GetPaintManager().FindControl("No_device_Link");
  ASSERT_TRUE(test::WaitUntil([&] { return overlay->IsVisible(); }));
  EXPECT_EQ(wnd_->CurrentDevice(), nullptr);
  EXPECT_FALSE(k.driver->IsChannelOpen());
  ASSERT_TRUE(test::WaitUntil([&] { return !k.driver->IsNotifyAttached(); }));

  bus_.ClearWireLog();
  keyboard_->Plug();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->CurrentDevice() == k.page; }));
  EXPECT_FALSE(overlay->IsVisible());
  ASSERT_TRUE(ConfigurationWritten());
  EXPECT_TRUE(k.driver->IsChannelOpen());
}

// A keyboard whose nodes the system does not let us open: the overlay says
// so and how to fix it. A keyboard of the same model that can be opened
// takes its place and the notice goes; once that one goes, it is back.
TEST_F(KeyboardIntegrationTest, TheOverlaySaysWhenAKeyboardCannotBeOpened) {
  EmulatedKeyboard refused(bus_, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104);
  refused.SetAccessRefused(true);
  refused.Plug();
  Open();
  CPaintManagerUI& pm = wnd_->GetPaintManager();
  CControlUI* overlay = pm.FindControl("No_device_Link");
  CControlUI* title = pm.FindControl("no_device_title");
  CControlUI* text = pm.FindControl("no_device_text");
  ASSERT_TRUE(overlay && title && text);
  auto& resources = CResourceManager::GetInstance();
  auto tellsWhy = [&] {
    return overlay->IsVisible() && title->GetText() == resources.GetText("no_device_access_title") &&
           text->GetText() == resources.GetText("no_device_access_text");
  };
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->FirstPassDone() && tellsWhy(); }));
  EXPECT_TRUE(text->GetText().contains(QStringLiteral("70-orvik.rules")));
  EXPECT_TRUE(wnd_->isVisible());
  EXPECT_EQ(wnd_->CurrentDevice(), nullptr);

  Plug();  // the same model, opened
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(test::WaitUntil([&] { return !wnd_->AccessRefused(); }));
  EXPECT_FALSE(overlay->IsVisible());
  EXPECT_EQ(title->GetText(), resources.GetText("no_device_title"));
  EXPECT_EQ(text->GetText(), resources.GetText("no_device_text"));
  ASSERT_TRUE(ConfigurationWritten());

  keyboard_->Unplug();
  EXPECT_TRUE(test::WaitUntil(tellsWhy));
}

TEST_F(KeyboardIntegrationTest, TheSystemPageReachesTheKeyboardAndTheProfile) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(Settled(k));  // the first contact's profile write is done
  auto* option = dynamic_cast<COptionUI*>(
      wnd_->GetPaintManager().FindSubControlByName(k.page, "polling_rate_option_2"));
  ASSERT_NE(option, nullptr);
  option->Selected(true, true);  // as a click would
  ASSERT_TRUE(test::WaitUntil([&] { return keyboard_->ParamMemory()[22] == 2; }));
  auto* winLock = dynamic_cast<COptionUI*>(
      wnd_->GetPaintManager().FindSubControlByName(k.page, "winlockflag_option"));
  ASSERT_NE(winLock, nullptr);
  winLock->Selected(!winLock->IsSelected(), true);
  const uint8_t expectedLock = winLock->IsSelected() ? 1 : 0;
  ASSERT_TRUE(test::WaitUntil([&] { return keyboard_->ParamMemory()[21] == expectedLock; }));
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  const Json::Value root = settings::ReadJsonFile(ProfilePath(k));
  EXPECT_EQ(root["Device"][0]["SystemStages"]["PollingRate"].asInt(), 2);
  EXPECT_EQ(root["Device"][0]["SystemStages"]["WinFlag"].asInt(), expectedLock);
  // Only the selected option is on.
  for (int i = 0; i < 4; ++i) {
    auto* o = dynamic_cast<COptionUI*>(wnd_->GetPaintManager().FindSubControlByName(
        k.page, QStringLiteral("polling_rate_option_%1").arg(i)));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->IsSelected(), i == 2);
  }
}

// A refresh from work queued before a change (here a profile write whose
// replies come late, as the first contact's does) must neither show the old
// value nor send it with the next change.
TEST_F(KeyboardIntegrationTest, ARefreshDuringQueuedWorkKeepsTheSystemPagesChange) {
  PrepareProfile([](Json::Value& d) { d["SystemStages"]["PollingRate"] = 1; });
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(Settled(k));
  ASSERT_EQ(keyboard_->ParamMemory()[22], 1);
  keyboard_->LateReplyTo(1, std::chrono::milliseconds(300));
  k.driver->RequestProfileWrite(1000, 640);
  auto* option = dynamic_cast<COptionUI*>(
      wnd_->GetPaintManager().FindSubControlByName(k.page, "polling_rate_option_2"));
  ASSERT_NE(option, nullptr);
  option->Selected(true, true);
  ASSERT_TRUE(k.driver->IsBusy());
  k.page->OnDeviceEvent(devices::DeviceEvent::Changed, 0);  // the profile write's refresh
  EXPECT_TRUE(option->IsSelected());
  auto* winLock = dynamic_cast<COptionUI*>(
      wnd_->GetPaintManager().FindSubControlByName(k.page, "winlockflag_option"));
  ASSERT_NE(winLock, nullptr);
  winLock->Selected(!winLock->IsSelected(), true);
  const uint8_t expectedLock = winLock->IsSelected() ? 1 : 0;
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  EXPECT_EQ(keyboard_->ParamMemory()[22], 2);
  EXPECT_EQ(keyboard_->ParamMemory()[21], expectedLock);
  const Json::Value root = settings::ReadJsonFile(ProfilePath(k));
  EXPECT_EQ(root["Device"][0]["SystemStages"]["PollingRate"].asInt(), 2);
  // Once the driver is idle the page shows what it holds: the same.
  ASSERT_TRUE(test::WaitUntil([&] { return !k.page->IsBusy(); }));
  EXPECT_TRUE(option->IsSelected());
}

TEST_F(KeyboardIntegrationTest, RestoringDefaultsAsksFirstAndWritesTheDefaults) {
  PrepareProfile([](Json::Value& d) { d["SystemStages"]["PollingRate"] = 3; });
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_EQ(keyboard_->ParamMemory()[22], 3);
  int asked = 0;
  SetMessageResponder([&](const MessageRequest& r) {
    ++asked;
    EXPECT_EQ(r.text, QStringLiteral("message_text_22"));
    return 0;  // cancel: nothing happens
  });
  TNotifyUI click;
  click.sType = QStringLiteral("click");
  auto defaultButton = std::make_unique<CControlUI>();
  defaultButton->SetName(QStringLiteral("default_btn"));
  click.pSender = defaultButton.get();
  wnd_->Router().Route(click);
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  EXPECT_EQ(keyboard_->ParamMemory()[22], 3);
  SetMessageResponder([&](const MessageRequest&) { return 1; });
  wnd_->Router().Route(click);
  const int defaultRate = settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) / "keyboard.Json")
                              ["Device"][0]["SystemStages"]["PollingRate"]
                                  .asInt();
  ASSERT_TRUE(test::WaitUntil([&] { return keyboard_->ParamMemory()[22] == defaultRate; }));
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  EXPECT_EQ(k.driver->GetSystemRecord().pollingRate, defaultRate);
}

// The device information's reply lost at both tries of a connection: the
// keyboard's key table is not written from tables that were never read, and
// a later connection that loses it again keeps the tables read before.
TEST_F(KeyboardIntegrationTest, ALostDeviceInformationReplyNeverDisablesTheKeys) {
  PrepareProfile([](Json::Value& d) { d["KeyList"][0]["Assignment"] = (0x20 << 16) | 0x3A; });
  Plug();
  const std::vector<uint8_t> factory = keyboard_->KeyBlock();
  auto dropDeviceInformationTwice = [&] {
    for (int nth : {1, 2}) {
      keyboard_->AddFault({sim::CommandFault::Kind::DropReply, hid::CMD_GET_DEVICE_INFO, nth});
    }
  };
  dropDeviceInformationTwice();
  Open();
  const Keyboard k = Connected(15000);
  ASSERT_TRUE(k);
  ASSERT_TRUE(Settled(k));
  EXPECT_TRUE(k.driver->GetKeyToPosition().empty());
  EXPECT_EQ(CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP), 0u);
  EXPECT_EQ(keyboard_->KeyBlock(), factory);
  EXPECT_FALSE(keyboard_->InConfig());

  // A good connection reads the tables and writes the key table.
  keyboard_->Unplug();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->CurrentDevice() == nullptr; }));
  bus_.ClearWireLog();
  keyboard_->Plug();
  ASSERT_TRUE(ConfigurationWritten());
  const auto positions = k.driver->GetKeyToPosition();
  ASSERT_EQ(positions.size(), 126u);
  std::vector<uint8_t> expected = factory;
  const size_t esc = static_cast<size_t>(EmulatedKeyboard::PositionOfKey(0)) * 3;
  expected[esc + 2] = 0x3A;
  EXPECT_EQ(keyboard_->KeyBlock(), expected);

  // The next one loses the reply again: the tables read before stay, and
  // the key table written is whole.
  keyboard_->Unplug();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->CurrentDevice() == nullptr; }));
  keyboard_->SetKeyBlock(factory);
  bus_.ClearWireLog();
  dropDeviceInformationTwice();
  keyboard_->Plug();
  ASSERT_TRUE(test::WaitUntil([&] { return wnd_->CurrentDevice() == k.page; }, 15000));
  ASSERT_TRUE(test::WaitUntil(
      [&] { return CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP) >= 7; }, 15000));
  EXPECT_EQ(k.driver->GetKeyToPosition(), positions);
  EXPECT_EQ(keyboard_->KeyBlock(), expected);
}

// A keyboard that answers nothing: its page is shown and says the device is
// busy while the window goes on (the UI thread makes no transfer, checked
// after every test); pulled out, it stops being busy.
TEST_F(KeyboardIntegrationTest, ASilentKeyboardIsShownBusyAndNeverHoldsTheWindow) {
  Plug();
  keyboard_->AddFault({sim::CommandFault::Kind::Silent, sim::CommandFault::kAnyCommand, 1});
  Open();
  CDevicePageUI* page = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] {
    page = wnd_->CurrentDevice();
    return page != nullptr && page->IsBusy();
  }));
  CControlUI* progress = wnd_->GetPaintManager().FindControl("setting_progress");
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->IsVisible());
  EXPECT_FALSE(progress->toolTip().isEmpty());
  EXPECT_FALSE(page->HasShownConnection());
  // The window still answers the user meanwhile.
  Click(QStringLiteral("control_light_status"));
  EXPECT_EQ(wnd_->LightControlState(), 0);

  keyboard_->Unplug();
  ASSERT_TRUE(test::WaitUntil([&] { return !page->IsBusy(); }, 15000));
  EXPECT_FALSE(progress->IsVisible());
}

// The keyboard's connection through its life: arrival, first contact,
// connected, released for its updater and taken back, pulled out. Each step
// is one logged change, in the order it happened.
TEST_F(KeyboardIntegrationTest, TheConnectionLifeIsLoggedInOrder) {
  std::mutex mutex;
  QStringList changes;
  platform::EnableDebugLog(platform::LogCategory::Ui, true);
  platform::SetDebugSink([&](platform::LogCategory category, std::string_view line) {
    if (category != platform::LogCategory::Ui || !line.starts_with("connection ")) return;
    std::lock_guard<std::mutex> lock(mutex);
    changes << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  });
  struct Restore {
    ~Restore() {
      platform::SetDebugSink({});
      platform::EnableDebugLog(platform::LogCategory::Ui, false);
    }
  } restore;

  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(Settled(k));
  const int index = wnd_->CurrentItemIndex();
  ASSERT_GE(index, 0);
  ASSERT_TRUE(wnd_->ReleaseDevice(static_cast<size_t>(index), true));
  EXPECT_EQ(k.page->GetConnectionLife(), ConnectionLife::Released);
  EXPECT_FALSE(k.page->HasShownConnection());
  ASSERT_TRUE(wnd_->ReleaseDevice(static_cast<size_t>(index), false));
  ASSERT_TRUE(test::WaitUntil([&] { return k.page->HasShownConnection(); }, 5000));
  ASSERT_TRUE(Settled(k));
  keyboard_->Unplug();
  ASSERT_TRUE(test::WaitUntil(
      [&] { return k.page->GetConnectionLife() == ConnectionLife::Removed; }, 5000));

  const QString c = QStringLiteral("connection CorvaneKeyboardDevice: ");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(changes, (QStringList{c + "absent -> arrived", c + "arrived -> contacting",
                                  c + "contacting -> connected", c + "connected -> released",
                                  c + "released -> arrived", c + "arrived -> contacting",
                                  c + "contacting -> connected", c + "connected -> removed"}));
}

// The keyboard refuses the settings of the profile sent at connection: the
// rest of the profile is not sent after them, and the user is told why.
TEST_F(KeyboardIntegrationTest, AProfileTheKeyboardRefusesStopsAndIsTold) {
  PrepareProfile([](Json::Value&) {});
  Plug();
  for (int nth : {1, 2}) {
    keyboard_->AddFault(
        {sim::CommandFault::Kind::StatusError, hid::CMD_WRITE_PARAMS, nth, 0xFF, {}});
  }
  std::vector<QString> told;
  SetMessageResponder([&](const MessageRequest& r) {
    told.push_back(r.text);
    return 1;
  });
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(Settled(k));
  ASSERT_TRUE(test::WaitUntil([&] { return !told.empty(); }));
  QTest::qWait(50);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].contains(
      CResourceManager::GetInstance().GetText(QStringLiteral("device_send_refused"))))
      << told[0].toStdString();
  const std::vector<uint8_t> commands = Commands(bus_.WireLog());
  EXPECT_EQ(CountOf(commands, hid::CMD_WRITE_MACROS), 0u);
  EXPECT_EQ(CountOf(commands, hid::CMD_WRITE_KEYMAP), 0u);
  EXPECT_FALSE(keyboard_->InConfig());
}

// Painting in the custom mode changes the painted key only, on the keyboard
// and on screen: the group's other colours stay the user's.
TEST_F(KeyboardIntegrationTest, PaintingAKeyKeepsTheCustomGroup) {
  constexpr int kGroup = 3;
  auto colour = [](int k) {
    return settings::LedColor{static_cast<uint8_t>(k + 1), static_cast<uint8_t>(200 - k),
                              static_cast<uint8_t>(k * 2), 255};
  };
  PrepareProfile([&](Json::Value& d) {
    d["LightInfo"]["SelectItem"] = 20;
    d["LightInfo"]["CustomGroup"] = kGroup;
    d["LightInfo"]["Red"] = 250;
    d["LightInfo"]["Green"] = 0;
    d["LightInfo"]["Blue"] = 7;
    d["CustomLightMode"]["CustomLightModeGroupIndex"] = kGroup;
    for (int k = 0; k < 126; ++k) {
      Json::Value c(Json::objectValue);
      c["Red"] = colour(k).red;
      c["Green"] = colour(k).green;
      c["Blue"] = colour(k).blue;
      c["Alpha"] = 255;
      d["CustomLightMode"]["LightColorInfo"][kGroup][k] = c;
    }
  });
  Plug();
  Open();
  const Keyboard kb = Connected();
  ASSERT_TRUE(kb);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_EQ(kb.page->GetPage(), DevicePage::Lighting);
  Click(QStringLiteral("key_64"));
  // The lighting thread keeps stepping meanwhile: it only sets levels.
  ASSERT_TRUE(kb.driver->WaitIdle(5000));
  QTest::qWait(100);

  const auto leds = kb.driver->GetKeyToLed();
  std::map<int, int> keysOnSlot;
  for (const auto& [key, slot] : leds) ++keysOnSlot[slot];
  const std::vector<uint8_t> page = keyboard_->CustomPage(kGroup);
  for (int k = 0; k < 126; ++k) {
    SCOPED_TRACE(k);
    const settings::LedColor want = k == 64 ? settings::LedColor{250, 0, 7, 255} : colour(k);
    // The keyless positions share one slot; each other key has its own.
    // Sent at the custom effect's level for brightness 4 (x 255 >> 8).
    if (keysOnSlot[leds.at(k)] == 1) {
      const size_t at = static_cast<size_t>(leds.at(k)) * 3;
      EXPECT_EQ(page[at], want.red * 255 >> 8);
      EXPECT_EQ(page[at + 1], want.green * 255 >> 8);
      EXPECT_EQ(page[at + 2], want.blue * 255 >> 8);
    }
    const settings::LedColor shown = kb.driver->Lighting().GetLed(k);
    EXPECT_EQ(shown.red, want.red);
    EXPECT_EQ(shown.green, want.green);
    EXPECT_EQ(shown.blue, want.blue);
  }
}

// Live lighting follows the window: on while it is active or under the
// mouse, and the keyboard is told each time it is switched on.
TEST_F(KeyboardIntegrationTest, LiveLightingFollowsActivationAndHover) {
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  const int starts = keyboard_->LiveLightStarts();
  wnd_->SendMessage(kWmActivate, 1, 0);
  EXPECT_EQ(k.driver->GetLiveLighting(), 1);
  ASSERT_TRUE(test::WaitUntil([&] { return keyboard_->LiveLightStarts() == starts + 1; }));
  wnd_->SendMessage(kWmActivate, 0, 0);
  EXPECT_EQ(k.driver->GetLiveLighting(), 0);
  EXPECT_EQ(k.page->GetRepaintEveryFrame(), 0);
  wnd_->SendMessage(kWmMouseHover, 0, 0);
  EXPECT_EQ(k.driver->GetLiveLighting(), 1);
  ASSERT_TRUE(test::WaitUntil([&] { return keyboard_->LiveLightStarts() == starts + 2; }));
  wnd_->SendMessage(kWmMouseLeave, 0, 0);
  EXPECT_EQ(k.driver->GetLiveLighting(), 0);
  // Without light control nothing is driven, hovered or not.
  Click(QStringLiteral("control_light_status"));
  ASSERT_EQ(wnd_->LightControlState(), 0);
  wnd_->SendMessage(kWmActivate, 1, 0);
  EXPECT_EQ(k.driver->GetLiveLighting(), 0);
  ASSERT_TRUE(k.driver->WaitIdle(5000));
  EXPECT_EQ(keyboard_->LiveLightStarts(), starts + 2);
}

// The lighting panel may offer one effect on all devices only while more
// than one device is shown.
TEST_F(KeyboardIntegrationTest, EveryDeviceKnowsWhetherMoreThanOneIsShown) {
  Plug(hid::KEYBOARD_PID_B1);
  EmulatedKeyboard second(bus_, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B4, 0x0104);
  second.Plug();
  Open();
  ASSERT_TRUE(test::WaitUntil([&] {
    int visible = 0;
    (void)wnd_->FirstVisibleItem(nullptr, &visible);
    return visible == 2;
  }));
  for (size_t i = 0; i < wnd_->Devices()->Count(); ++i) {
    if (CDevicePageUI* page = wnd_->Devices()->Page(i)) {
      EXPECT_TRUE(page->IsSameModeOffered());
    }
  }
  second.Unplug();
  ASSERT_TRUE(test::WaitUntil([&] {
    int visible = 0;
    (void)wnd_->FirstVisibleItem(nullptr, &visible);
    return visible == 1;
  }));
  for (size_t i = 0; i < wnd_->Devices()->Count(); ++i) {
    if (CDevicePageUI* page = wnd_->Devices()->Page(i)) {
      EXPECT_FALSE(page->IsSameModeOffered());
    }
  }
}

// A key is chosen for assignment only while its profile file can be read.
TEST_F(KeyboardIntegrationTest, AKeyIsSelectedOnlyWithAReadableProfile) {
  const fs::path profile = PrepareProfile([](Json::Value&) {});
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  k.page->SwitchPage(DevicePage::Keys);
  const std::string good = ReadAll(profile);
  {
    std::ofstream damaged(profile, std::ios::binary | std::ios::trunc);
    damaged << "{ not json";
  }
  Click(QStringLiteral("key_5"));
  EXPECT_EQ(k.page->GetSelectedKey(), -1);
  {
    std::ofstream restored(profile, std::ios::binary | std::ios::trunc);
    restored << good;
  }
  Click(QStringLiteral("key_5"));
  EXPECT_EQ(k.page->GetSelectedKey(), 5);
}

// Changes that cannot be saved are kept in memory and on the keyboard, the
// file stays as it was, and the user is told once: a full disk (the write
// fails) and a read-only folder (no temporary file can be made).
struct SaveFault {
  platform::WriteStage stage;
  int error;
};
class SaveFaultTest : public KeyboardIntegrationTest,
                      public ::testing::WithParamInterface<SaveFault> {};

TEST_P(SaveFaultTest, AFailingSaveIsToldOnceAndKeepsTheFile) {
  const SaveFault fault = GetParam();
  const fs::path profile = PrepareProfile([](Json::Value&) {});
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  QTest::qWait(50);  // anything posted at connection is handled
  std::vector<QString> told;
  SetMessageResponder([&](const MessageRequest& r) {
    told.push_back(r.text);
    return 1;
  });
  const std::string before = ReadAll(profile);
  platform::SetWriteFaultHookForTesting([fault](platform::WriteStage stage, size_t) {
    return stage == fault.stage ? fault.error : 0;
  });
  for (int rate : {1, 2, 3}) {
    auto* option = dynamic_cast<COptionUI*>(wnd_->GetPaintManager().FindSubControlByName(
        k.page, QStringLiteral("polling_rate_option_%1").arg(rate)));
    ASSERT_NE(option, nullptr);
    option->Selected(true, true);
    ASSERT_TRUE(test::WaitUntil([&] { return keyboard_->ParamMemory()[22] == rate; }));
  }
  QTest::qWait(50);
  platform::SetWriteFaultHookForTesting({});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].contains(QString::fromStdString(profile.string()))) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(fault.error))));
  EXPECT_EQ(k.driver->GetSystemRecord().pollingRate, 3);
  const std::string after = ReadAll(profile);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(DiskAndFolder, SaveFaultTest,
                         ::testing::Values(SaveFault{platform::WriteStage::Write, ENOSPC},
                                           SaveFault{platform::WriteStage::CreateTemp, EROFS}));

// A profile the program may not read is not damage: it stays as it is, the
// keyboard runs on the defaults, and the user is told why.
TEST_F(KeyboardIntegrationTest, AnUnreadableProfileIsLeftAloneAndTold) {
  const fs::path profile = PrepareProfile([](Json::Value& d) { d["SystemStages"]["Repeat"] = 7; });
  const std::string before = ReadAll(profile);
  platform::SetReadFaultHookForTesting(
      [profile](const fs::path& path) { return path == profile ? EACCES : 0; });
  std::vector<QString> told;
  SetMessageResponder([&](const MessageRequest& r) {
    told.push_back(r.text);
    return 1;
  });
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(ConfigurationWritten());
  ASSERT_TRUE(test::WaitUntil([&] { return !told.empty(); }));
  platform::SetReadFaultHookForTesting({});
  EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(EACCES))));
  const int defaultRepeat =
      settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) /
                             "keyboard.Json")["Device"][0]["SystemStages"]["Repeat"]
          .asInt();
  EXPECT_EQ(k.driver->GetSystemRecord().repeat, defaultRepeat);
  const std::string after = ReadAll(profile);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(fs::path(profile.string() + ".bak")));
}

}  // namespace
}  // namespace orvik::ui
