// The keyboard page's profile panel over the emulated keyboard (offscreen):
// the buttons and the drop-down as the window routes them, the list file and
// the profile files they keep in step, and what reaches the keyboard after a
// switch or a reset.
#include <QDir>

#include "platform/data_folder.h"
#include "platform/file_chooser.h"
#include "settings/profile_list.h"
#include "tests/ui/app/keyboard_app_fixture.h"
#include "ui/panels/device_profile.h"

namespace orvik::ui {
namespace {

using Code = settings::ProfileOutcome::Code;

constexpr char kOtherId[] = "2026_02_02_00_00_00_000";

class ProfilePanelTest : public KeyboardIntegrationTest {
 protected:
  void SetUp() override {
    KeyboardIntegrationTest::SetUp();
    // Every question answered "confirm", every message kept.
    SetMessageResponder([this](const MessageRequest& r) {
      messages_ << r.text;
      return answer_;
    });
  }
  void TearDown() override {
    platform::SetFileChooserForTesting({});
    platform::SetWriteFaultHookForTesting({});
    platform::SetReadFaultHookForTesting({});
    KeyboardIntegrationTest::TearDown();
  }

  // "mine" (effect 1, selected) and "other" (effect 6, Esc sends F1).
  void PrepareTwoProfiles() {
    PrepareProfile([](Json::Value& d) { d["LightInfo"]["SelectItem"] = 1; });
    Json::Value list = settings::ReadJsonFile(KeyboardFolder() / "ProfileList.ini");
    Json::Value entry = list["profilelist"][0];
    entry["profilename"] = "other";
    entry["profileUUID"] = kOtherId;
    list["profilelist"].append(entry);
    ASSERT_TRUE(settings::WriteJsonFile(KeyboardFolder() / "ProfileList.ini", list));
    Json::Value profile = settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) / "keyboard.Json");
    profile["profilename"] = "other";
    profile["profileUUID"] = kOtherId;
    profile["Device"][0]["LightInfo"]["SelectItem"] = 6;
    profile["Device"][0]["KeyList"][0]["Assignment"] = (0x20 << 16) | 0x3A;  // F1
    ASSERT_TRUE(settings::WriteJsonFile(KeyboardFolder() / (std::string(kOtherId) + ".Json"), profile));
  }

  Keyboard Start() {
    Plug();
    Open();
    const Keyboard k = Connected();
    EXPECT_TRUE(k);
    EXPECT_TRUE(ConfigurationWritten());
    EXPECT_TRUE(k && Settled(k));
    return k;
  }

  static CDeviceProfileUI* Panel(const Keyboard& k) { return k.page->ProfilePanel(); }
  QStringList Names(const Keyboard& k) const {
    QStringList names;
    for (int i = 0; i < Panel(k)->GetProfileCount(); ++i) names << Panel(k)->GetProfileName(i);
    return names;
  }
  Json::Value List() const { return settings::ReadJsonFile(KeyboardFolder() / "ProfileList.ini"); }
  QStringList ListedNames() const {
    QStringList names;
    const Json::Value list = List();
    for (const Json::Value& e : list["profilelist"]) names << QString::fromStdString(e["profilename"].asString());
    return names;
  }
  uint8_t KeyboardMode() const { return keyboard_->ParamMemory()[devices::settings_field::kMode]; }
  void TypeName(const Keyboard& k, const QString& name) {
    auto* edit = ControlIn(k.page, "device_profile_name_edit");
    ASSERT_NE(edit, nullptr);
    edit->SetText(name);
  }
  // The drop-down's item chosen as the user does, and the switch waited for.
  bool SwitchTo(const Keyboard& k, int item) {
    ChooseIn(Panel(k), "device_profile_combo", item);
    const std::string id = List()["profilelist"][item]["profileUUID"].asString();
    return test::WaitUntil([&] { return k.driver->GetProfileFileName() == id; }) && Settled(k);
  }

  QStringList messages_;
  int answer_ = 1;
};

// A profile chosen in the drop-down is taken once the choices stop for
// 400 ms: the list remembers it, the page shows its name and the keyboard
// gets its settings and key table.
TEST_F(ProfilePanelTest, ASwitchSendsTheChosenProfileOnce) {
  PrepareTwoProfiles();
  const Keyboard k = Start();
  ASSERT_EQ(Names(k), (QStringList{"mine", "other"}));
  EXPECT_EQ(KeyboardMode(), 1);
  bus_.ClearWireLog();

  // Three quick choices, one switch: to the last one chosen.
  ChooseIn(Panel(k), "device_profile_combo", 1);
  ChooseIn(Panel(k), "device_profile_combo", 0);
  ASSERT_TRUE(SwitchTo(k, 1));
  EXPECT_EQ(KeyboardMode(), 6);
  EXPECT_EQ(CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP), 7u);
  EXPECT_EQ(List()["profileselect"].asInt(), 1);
  EXPECT_EQ(k.page->GetProfileNameText(), QStringLiteral("other"));
  ASSERT_TRUE(test::WaitUntil([&] {
    const settings::KeyAssignmentEntry esc = k.driver->GetKeyList()[0].current;
    return esc.type == 0x20 && esc.p2 == 0x3A;
  }));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();

  // Back to the first: its own settings return.
  ASSERT_TRUE(SwitchTo(k, 0));
  EXPECT_EQ(KeyboardMode(), 1);
  EXPECT_EQ(List()["profileselect"].asInt(), 0);
}

// Reset asks first; confirmed, the profile holds the defaults under its own
// name and identifier, and the keyboard gets them.
TEST_F(ProfilePanelTest, ResetAsksThenPutsTheDefaultsInTheProfileAndTheKeyboard) {
  const fs::path path = PrepareProfile([](Json::Value& d) { d["LightInfo"]["SelectItem"] = 6; });
  const Keyboard k = Start();
  ASSERT_EQ(KeyboardMode(), 6);
  const Json::Value defaults = settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) / "keyboard.Json");

  answer_ = 0;
  Click(QStringLiteral("device_reset_btn"));
  ASSERT_TRUE(Settled(k));
  EXPECT_EQ(settings::ReadJsonFile(path)["Device"][0]["LightInfo"]["SelectItem"].asInt(), 6);
  EXPECT_EQ(messages_, QStringList{"message_text_22"});

  answer_ = 1;
  Click(QStringLiteral("device_reset_btn"));
  const int mode = defaults["Device"][0]["LightInfo"]["SelectItem"].asInt();
  ASSERT_TRUE(test::WaitUntil([&] { return KeyboardMode() == mode; }));
  ASSERT_TRUE(Settled(k));
  const Json::Value reset = settings::ReadJsonFile(path);
  EXPECT_EQ(reset["Device"], defaults["Device"]);
  EXPECT_EQ(reset["profilename"].asString(), "mine");
  EXPECT_EQ(reset["profileUUID"].asString(), "2026_01_01_00_00_00_000");
  EXPECT_EQ(k.driver->GetLightInfoRecord().selectItem, mode);
}

// A save still waiting on the driver's worker when the profile is reset
// (here the settings read-back the keyboard asked for, whose reply comes
// late) is written before the reset, never over it: the profile ends with
// the defaults, and so does the keyboard. The click does not wait for the
// keyboard.
TEST_F(ProfilePanelTest, AResetIsWrittenAfterTheSavesWaitingOnTheDriver) {
  const fs::path path = PrepareProfile([](Json::Value& d) { d["LightInfo"]["SelectItem"] = 6; });
  const Keyboard k = Start();
  ASSERT_EQ(KeyboardMode(), 6);
  const Json::Value defaults = settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) / "keyboard.Json");
  const int mode = defaults["Device"][0]["LightInfo"]["SelectItem"].asInt();
  ASSERT_NE(mode, 6);

  keyboard_->LateReplyTo(1, std::chrono::milliseconds(600));
  k.driver->RequestSync();  // reads the keyboard's settings, then saves the profile
  Click(QStringLiteral("device_reset_btn"));
  EXPECT_TRUE(k.driver->IsBusy());
  ASSERT_TRUE(Settled(k));
  const Json::Value reset = settings::ReadJsonFile(path);
  EXPECT_EQ(reset["Device"], defaults["Device"]);
  EXPECT_EQ(reset["profilename"].asString(), "mine");
  EXPECT_EQ(KeyboardMode(), mode);
  EXPECT_EQ(k.driver->GetLightInfoRecord().selectItem, mode);
  EXPECT_EQ(messages_, QStringList{"message_text_22"});
}

// Add, copy, rename and delete through the panel's buttons: the drop-down,
// the list file and the profile files stay in step, the names follow their
// rules and the refused renames are told.
TEST_F(ProfilePanelTest, ButtonsKeepTheDropDownTheListAndTheFilesInStep) {
  PrepareProfile([](Json::Value&) {});
  const Keyboard k = Start();
  Click(QStringLiteral("profile_fun_spread_btn"));
  EXPECT_TRUE(Panel(k)->IsMenuVisible());

  Click(QStringLiteral("device_add_btn"));
  Click(QStringLiteral("device_copy_btn"));
  EXPECT_EQ(Names(k), (QStringList{"mine", "profile1", "mine copy"}));
  EXPECT_EQ(ListedNames(), Names(k));
  EXPECT_EQ(Panel(k)->GetSelectedIndex(), 0);
  const Json::Value list = List();
  for (const Json::Value& e : list["profilelist"]) {
    const Json::Value profile = settings::ReadJsonFile(KeyboardFolder() / (e["profileUUID"].asString() + ".Json"));
    EXPECT_EQ(profile["profilename"], e["profilename"]);
    EXPECT_EQ(profile["profileUUID"], e["profileUUID"]);
    EXPECT_TRUE(profile["Device"].isArray());
  }

  struct Rename {
    QString name;
    QString message;  // empty: taken
  };
  const Rename renames[] = {
      {QStringLiteral("PROFILE1"), QStringLiteral("message_text_5")},  // another's, other case
      {QStringLiteral("   "), QStringLiteral("message_text_25")},
      {QStringLiteral("MINE"), {}},  // its own, other case
      {QStringLiteral("Main \u00e9"), {}},
  };
  for (const Rename& r : renames) {
    SCOPED_TRACE(r.name.toStdString());
    messages_.clear();
    TypeName(k, r.name);
    Click(QStringLiteral("device_profile_edit_save_btn"));
    if (r.message.isEmpty()) {
      ASSERT_TRUE(Settled(k));  // the profile file takes the name on the driver's worker
      EXPECT_TRUE(messages_.isEmpty());
      EXPECT_EQ(Names(k)[0], r.name);
    } else {
      EXPECT_EQ(messages_, QStringList{r.message});
    }
    EXPECT_EQ(ListedNames(), Names(k));
  }
  EXPECT_EQ(settings::ReadJsonFile(ProfilePath(k))["profilename"].asString(), "Main \u00e9");

  // Deleting the first: the one after it moves up and is used.
  const std::string first = List()["profilelist"][0]["profileUUID"].asString();
  const std::string next = List()["profilelist"][1]["profileUUID"].asString();
  Click(QStringLiteral("device_sub_btn"));
  EXPECT_EQ(Names(k), (QStringList{"profile1", "mine copy"}));
  EXPECT_FALSE(fs::exists(KeyboardFolder() / (first + ".Json")));
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->GetProfileFileName() == next; }));
  EXPECT_EQ(List()["profileselect"].asInt(), 0);
  EXPECT_EQ(k.page->GetProfileNameText(), QStringLiteral("profile1"));
  // The last one is never deleted.
  Click(QStringLiteral("device_sub_btn"));
  ASSERT_TRUE(Settled(k));
  Click(QStringLiteral("device_sub_btn"));
  EXPECT_EQ(Names(k).size(), 1);
  EXPECT_EQ(List()["profilelist"].size(), 1u);
}

// Export writes the profile where the chooser says; importing it back adds
// a copy under a new name and identifier; files that are not a keyboard
// profile are refused with a message and change nothing.
TEST_F(ProfilePanelTest, ImportAndExportGoThroughTheFileChooser) {
  const fs::path path = PrepareProfile([](Json::Value& d) { d["LightInfo"]["SelectItem"] = 6; });
  const Keyboard k = Start();
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const fs::path folder(outside.path().toStdString());
  fs::path chosen;
  std::vector<platform::FileChoice> asked;
  platform::SetFileChooserForTesting([&](const platform::FileChoice& c) {
    asked.push_back(c);
    return chosen;
  });

  chosen = folder / "exported.json";
  Click(QStringLiteral("device_export_btn"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].mode, platform::FileChoice::Mode::Save);
  EXPECT_EQ(asked[0].suggestedName, "mine.json");
  EXPECT_EQ(settings::ReadJsonFile(chosen), settings::ReadJsonFile(path));

  // The extension in any letter case.
  fs::rename(chosen, folder / "exported.JSON");
  chosen = folder / "exported.JSON";
  Click(QStringLiteral("device_import_btn"));
  EXPECT_EQ(asked.back().mode, platform::FileChoice::Mode::Open);
  ASSERT_EQ(Names(k), (QStringList{"mine", "mine(1)"}));
  const Json::Value imported =
      settings::ReadJsonFile(KeyboardFolder() / (List()["profilelist"][1]["profileUUID"].asString() + ".Json"));
  EXPECT_EQ(imported["Device"], settings::ReadJsonFile(path)["Device"]);
  EXPECT_EQ(imported["profilename"].asString(), "mine(1)");
  EXPECT_TRUE(messages_.isEmpty());

  Json::Value mouse = settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) / "mouse.Json");
  mouse["profilename"] = "a mouse";
  mouse["profileUUID"] = "2026_03_03_00_00_00_000";
  ASSERT_TRUE(settings::WriteJsonFile(folder / "mouse.json", mouse));
  std::ofstream(folder / "broken.json") << "{ \"profilename\": ";
  std::ofstream(folder / "profile.txt") << settings::RenderJsonFile(settings::ReadJsonFile(path));
  struct Refusal {
    const char* file;
    const char* message;
  };
  const Refusal refusals[] = {
      {"mouse.json", "profile_import_other_kind_text"},
      {"broken.json", "profile_import_not_profile_text"},
      {"profile.txt", "profile_import_not_profile_text"},
  };
  const auto filesBefore = [&] {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(KeyboardFolder())) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  };
  const std::vector<std::string> before = filesBefore();
  const Json::Value listBefore = List();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.file);
    messages_.clear();
    chosen = folder / r.file;
    Click(QStringLiteral("device_import_btn"));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0], CResourceManager::GetInstance().GetText(QString::fromLatin1(r.message)));
    EXPECT_EQ(Names(k).size(), 2);
    EXPECT_EQ(List(), listBefore);
    EXPECT_EQ(filesBefore(), before);
  }
  // A cancelled chooser does nothing.
  messages_.clear();
  chosen.clear();
  Click(QStringLiteral("device_import_btn"));
  Click(QStringLiteral("device_export_btn"));
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(Names(k).size(), 2);
}

// A list or profile file that cannot be written: the user is told which
// and why, and the drop-down and the files stay as they were.
TEST_F(ProfilePanelTest, AFailedWriteIsToldAndChangesNothing) {
  PrepareProfile([](Json::Value&) {});
  const Keyboard k = Start();
  const Json::Value listBefore = List();
  platform::SetWriteFaultHookForTesting([](platform::WriteStage, size_t) { return ENOSPC; });
  for (const char* button : {"device_add_btn", "device_copy_btn"}) {
    SCOPED_TRACE(button);
    messages_.clear();
    Click(QString::fromLatin1(button));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << messages_[0].toStdString();
    EXPECT_EQ(Names(k), QStringList{"mine"});
  }
  messages_.clear();
  TypeName(k, QStringLiteral("renamed"));
  Click(QStringLiteral("device_profile_edit_save_btn"));
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_EQ(Names(k), QStringList{"mine"});
  // A reset the driver could not write is told from its worker, and the
  // keyboard keeps the profile it had.
  const std::string profileBefore = ReadAll(ProfilePath(k));
  ASSERT_TRUE(Settled(k));
  bus_.ClearWireLog();
  messages_.clear();
  Click(QStringLiteral("device_reset_btn"));
  ASSERT_TRUE(test::WaitUntil([&] { return messages_.size() >= 2; }));
  ASSERT_TRUE(Settled(k));
  EXPECT_EQ(messages_[0], QStringLiteral("message_text_22"));
  EXPECT_TRUE(messages_[1].contains(QString::fromStdString(ProfilePath(k).string())))
      << messages_[1].toStdString();
  EXPECT_TRUE(messages_[1].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
      << messages_[1].toStdString();
  EXPECT_EQ(ReadAll(ProfilePath(k)), profileBefore);
  EXPECT_EQ(CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP), 0u);
  platform::SetWriteFaultHookForTesting({});
  EXPECT_EQ(List(), listBefore);
  size_t profiles = 0;
  for (const auto& e : fs::directory_iterator(KeyboardFolder())) {
    profiles += e.path().extension() == ".Json" ? 1 : 0;
  }
  EXPECT_EQ(profiles, 1u);
}

// A rename the list took but the profile file could not is told, with the
// file and why; the drop-down shows the new name.
TEST_F(ProfilePanelTest, ARenameTheProfileFileCouldNotTakeIsTold) {
  PrepareTwoProfiles();
  const Keyboard k = Start();
  const fs::path other = KeyboardFolder() / (std::string(kOtherId) + ".Json");
  ASSERT_TRUE(SwitchTo(k, 1));
  std::ofstream(other, std::ios::trunc) << "{ damaged";
  messages_.clear();
  TypeName(k, QStringLiteral("renamed"));
  Click(QStringLiteral("device_profile_edit_save_btn"));
  EXPECT_EQ(Names(k), (QStringList{"mine", "renamed"}));
  // The profile file takes the name on the driver's worker, which tells.
  ASSERT_TRUE(test::WaitUntil([&] { return !messages_.isEmpty(); }));
  ASSERT_TRUE(Settled(k));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].contains(QString::fromStdString(other.string()))) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].contains(QString::fromLocal8Bit(std::strerror(EBADMSG)))) << messages_[0].toStdString();
}

// A profile list the program may not read is left as it is and the user
// is told so; the profiles of its folder are shown meanwhile.
TEST_F(ProfilePanelTest, AnUnreadableListIsLeftAloneAndTold) {
  PrepareTwoProfiles();
  const fs::path list = KeyboardFolder() / "ProfileList.ini";
  const std::string before = ReadAll(list);
  platform::SetReadFaultHookForTesting([list](const fs::path& path) { return path == list ? EACCES : 0; });
  Plug();
  Open();
  const Keyboard k = Connected();
  ASSERT_TRUE(k);
  ASSERT_TRUE(test::WaitUntil([&] { return !messages_.isEmpty(); }));
  platform::SetReadFaultHookForTesting({});
  const QString told = CResourceManager::GetInstance().FillText(
      QStringLiteral("profile_list_cannot_read_text"),
      {QString::fromStdString(list.string()), QString::fromLocal8Bit(std::strerror(EACCES))});
  EXPECT_EQ(messages_[0], told);
  EXPECT_EQ(Names(k), (QStringList{"mine", "other"}));
  EXPECT_EQ(ReadAll(list), before);
  EXPECT_FALSE(fs::exists(fs::path(list.string() + ".bak")));
}

// Within the 400 ms before a choice in the drop-down is taken, the buttons
// act on the profile the drop-down shows, not on the one still in use.
TEST_F(ProfilePanelTest, ButtonsActOnTheProfileTheDropDownShows) {
  PrepareTwoProfiles();
  const Keyboard k = Start();
  const fs::path mine = KeyboardFolder() / "2026_01_01_00_00_00_000.Json";
  const fs::path other = KeyboardFolder() / (std::string(kOtherId) + ".Json");
  fs::path chosen = KeyboardFolder().parent_path() / "exported.json";
  platform::SetFileChooserForTesting([&](const platform::FileChoice&) { return chosen; });

  ChooseIn(Panel(k), "device_profile_combo", 1);
  Click(QStringLiteral("device_export_btn"));
  EXPECT_EQ(settings::ReadJsonFile(chosen)["profilename"].asString(), "other");
  Click(QStringLiteral("device_copy_btn"));
  EXPECT_EQ(Names(k), (QStringList{"mine", "other", "other copy"}));
  ASSERT_TRUE(Settled(k));

  ChooseIn(Panel(k), "device_profile_combo", 0);
  ChooseIn(Panel(k), "device_profile_combo", 1);
  Click(QStringLiteral("device_sub_btn"));
  EXPECT_EQ(Names(k), (QStringList{"mine", "other copy"}));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(other));
  // The profile before the deleted one is used.
  ASSERT_TRUE(test::WaitUntil([&] { return k.driver->GetProfileFileName() == "2026_01_01_00_00_00_000"; }));
  ASSERT_TRUE(Settled(k));
  EXPECT_EQ(Panel(k)->GetSelectedIndex(), 0);
  EXPECT_EQ(List()["profileselect"].asInt(), 0);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
}

// Keys whose entry holds no assignment the keyboard can use get their
// factory assignment, however the profile came (here: written by another
// program, as an import keeps it), and never reach the keyboard disabled.
TEST_F(ProfilePanelTest, KeysWithoutAUsableAssignmentGetTheirDefault) {
  auto assignment = [](const Json::Value& value) {
    Json::Value e(Json::objectValue);
    e["Assignment"] = value;
    e["DefaultAssignment"] = value;
    return e;
  };
  // Key k gets entry k % 8: every kind of entry on many keys.
  const Json::Value entries[] = {
      Json::Value(5),    Json::Value(Json::objectValue), Json::Value(), assignment(0),
      assignment(-1),    assignment(0x1200029),          assignment(1.5), assignment("x"),
  };
  PrepareProfile([&](Json::Value& d) {
    Json::Value keys(Json::arrayValue);
    for (int key = 0; key < devices::kKeyboardKeyCount; ++key) keys.append(entries[key % 8]);
    d["KeyList"] = keys;
  });
  const Keyboard k = Start();
  const std::vector<settings::KeyRecord> list = k.driver->GetKeyList();
  ASSERT_EQ(list.size(), static_cast<size_t>(devices::kKeyboardKeyCount));
  const std::vector<uint8_t> block = keyboard_->KeyBlock();
  for (int key = 0; key < devices::kKeyboardKeyCount; ++key) {
    SCOPED_TRACE(key);
    const devices::KeyAssignment& def = devices::DefaultKeyTable()[static_cast<size_t>(key)];
    const settings::KeyAssignmentEntry expected{static_cast<uint16_t>(key), def.type, def.p1, def.p2, 0};
    EXPECT_EQ(list[static_cast<size_t>(key)].current, expected);
    EXPECT_EQ(list[static_cast<size_t>(key)].defaults, expected);
    const int position = EmulatedKeyboard::PositionOfKey(key);
    if (position < 0) continue;
    const size_t at = static_cast<size_t>(position) * 3;
    EXPECT_EQ((std::vector<uint8_t>{block[at], block[at + 1], block[at + 2]}),
              (std::vector<uint8_t>{def.type, def.p1, def.p2}));
  }
}

// Values of a profile beyond what the keyboard takes are bounded before
// they are sent: a brightness of 255 is the brightest, a colour of -5 is 0,
// a polling rate of 99 the fastest index, a custom group beyond the
// keyboard's the last of them.
TEST_F(ProfilePanelTest, ValuesOutOfRangeAreBoundedBeforeTheKeyboardGetsThem) {
  PrepareProfile([](Json::Value& d) {
    d["LightInfo"]["Light"] = 255;
    d["LightInfo"]["Speed"] = 77;
    d["LightInfo"]["Red"] = -5;
    d["LightInfo"]["Green"] = 300;
    d["LightInfo"]["MultiColor"] = 9;
    d["LightInfo"]["CustomGroup"] = 200;
    d["SystemStages"]["PollingRate"] = 99;
    d["SystemStages"]["WinFlag"] = 7;
  });
  const Keyboard k = Start();
  ASSERT_TRUE(k);
  const std::vector<uint8_t> params = keyboard_->ParamMemory();
  namespace field = devices::settings_field;
  EXPECT_EQ(params[field::kBrightness], 4);
  EXPECT_EQ(params[field::kSpeed], 0);  // speed 4, counted the other way round
  EXPECT_EQ(params[field::kRed], 0);
  EXPECT_EQ(params[field::kGreen], 255);
  EXPECT_EQ(params[field::kMultiColor], 1);
  EXPECT_EQ(params[field::kCustomGroup], devices::kCustomGroups - 1);
  EXPECT_EQ(params[field::kPollingRate], 3);
  EXPECT_EQ(params[field::kWinKeyLock], 1);
}

}  // namespace
}  // namespace orvik::ui
