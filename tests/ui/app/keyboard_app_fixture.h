// The fixture of the keyboard's end-to-end tests: the main window with its
// device bar and pages, the discovery thread, the keyboard's driver and an
// emulated keyboard on a virtual bus, with the user's data folder in a
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "devices/keyboard_key_table.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "platform/data_folder.h"
#include "platform/input_hook.h"
#include "platform/product.h"
#include "settings/json_access.h"
#include "settings/json_file.h"
#include "sim/command_faults.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "tests/ui/framework/ui_test_support.h"
#include "ui/app/main_wnd.h"
#include "ui/controls/device_key_button.h"
#include "ui/framework/combo.h"
#include "ui/framework/containers.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/pages/device_manager.h"
#include "ui/pages/keyboard_page.h"
#include "ui/windows/msg_wnd.h"

namespace orvik::ui {

namespace fs = std::filesystem;
using devices::CCorvaneKeyboardDevice;
using sim::EmulatedKeyboard;
using sim::WireRecord;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command byte of every report the program sent, in order.
inline std::vector<uint8_t> Commands(const std::vector<WireRecord>& log) {
  std::vector<uint8_t> commands;
  for (const WireRecord& r : log) {
    if (r.direction == WireRecord::Direction::Out && r.bytes.size() > 3 &&
        r.bytes[0] == hid::kCommandReportId) {
      commands.push_back(r.bytes[3]);
    }
  }
  return commands;
}

inline size_t CountOf(const std::vector<uint8_t>& commands, uint8_t command) {
  return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
}

inline Json::Value MacroEvent(int type, int button, bool down, int delay) {
  Json::Value e(Json::objectValue);
  e["Type"] = type;
  e["Button"] = button;
  e["Action"] = down ? "down" : "up";
  e["Delay"] = std::to_string(delay);
  return e;
}

// An input hook backend that takes the keyboard when asked, unless told it
// cannot, and watches the buttons; tests hand it key and button events as
// the desktop would.
struct FakeDesktop {
  bool grabbable = true;
  bool grabbed = false;
  int grabs = 0;
  platform::InputHookBackend::KeySink sink;
  platform::InputHookBackend::ButtonSink buttons;
};

class FakeBackend : public platform::InputHookBackend {
 public:
  explicit FakeBackend(FakeDesktop* desktop) : desktop_(desktop) {}
  bool GrabKeyboard(KeySink sink) override {
    if (!desktop_->grabbable) return false;
    desktop_->grabbed = true;
    ++desktop_->grabs;
    desktop_->sink = std::move(sink);
    return true;
  }
  void ReleaseKeyboard() override {
    desktop_->grabbed = false;
    desktop_->sink = nullptr;
  }
  bool IsKeyboardGrabbed() const override { return desktop_->grabbed; }
  bool WatchButtons(ButtonSink sink) override {
    desktop_->buttons = std::move(sink);
    return true;
  }
  void StopButtons() override { desktop_->buttons = nullptr; }
  bool IsWatchingButtons() const override { return desktop_->buttons != nullptr; }

 private:
  FakeDesktop* desktop_;
};

class KeyboardIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
    ASSERT_TRUE(CResourceManager::GetInstance().LoadResource(QStringLiteral("res.xml")));
    bus_.SetWireLogEnabled(true);
    // Questions are answered "confirm" without a person.
    SetMessageResponder([](const MessageRequest&) { return 1; });
  }
  void TearDown() override {
    EXPECT_EQ(bus_.TransfersBy(std::this_thread::get_id()), 0)
        << "the UI thread talked to the keyboard";
    if (wnd_) wnd_->Close();
    wnd_.reset();
    SetMessageResponder(nullptr);
    platform::SetDefaultDataFolder({});
  }

  fs::path KeyboardFolder() const {
    return fs::path(data_.path().toStdString()) / platform::kProductTitle / "keyboard";
  }

  void Plug(uint16_t productId = hid::KEYBOARD_PID_B1, uint16_t firmware = 0x0104) {
    keyboard_ = std::make_unique<EmulatedKeyboard>(bus_, hid::KEYBOARD_VID_B, productId, firmware);
    keyboard_->Plug();
  }

  // withFakeDesktop: the input hook works on desktop_ instead of the
  // desktop the tests run on.
  void Open(bool withFakeDesktop = false) {
    CMainWnd::Options options;
    options.hid = &bus_;
    options.useSystemBuses = false;
    if (withFakeDesktop) {
      options.inputHook = [this] { return std::make_unique<FakeBackend>(&desktop_); };
    }
    wnd_ = std::make_unique<CMainWnd>(options);
    ASSERT_TRUE(wnd_->Create(nullptr, QStringLiteral("test")));
    wnd_->ShowWindow(true);
  }

  // The connected keyboard's page and driver, once its first contact is
  // done and shown.
  struct Keyboard {
    CKeyboardPageUI* page = nullptr;
    CCorvaneKeyboardDevice* driver = nullptr;
    explicit operator bool() const { return page != nullptr && driver != nullptr; }
  };
  Keyboard Connected(int timeoutMs = 5000) {
    Keyboard found;
    const bool ok = test::WaitUntil(
        [&] {
          auto* page = dynamic_cast<CKeyboardPageUI*>(wnd_ ? wnd_->CurrentDevice() : nullptr);
          if (page && page->HasShownConnection()) {
            found = {page, dynamic_cast<CCorvaneKeyboardDevice*>(page->Driver())};
          }
          return static_cast<bool>(found);
        },
        timeoutMs);
    EXPECT_TRUE(ok) << "the keyboard did not connect";
    return found;
  }

  // Waits until the driver has nothing left to do, the requests the UI
  // thread makes in answer to what it was told included.
  bool Settled(const Keyboard& k, int timeoutMs = 15000) {
    for (int pass = 0; pass < 2; ++pass) {
      if (!test::WaitUntil([&] { return !k.driver->IsBusy(); }, timeoutMs)) return false;
      QTest::qWait(50);
    }
    return !k.driver->IsBusy();
  }
  // The keyboard plugged in, the window open on the fake desktop, the first
  // contact done, and the page's tab `page` shown.
  Keyboard StartOnPage(DevicePage page) {
    Plug();
    Open(true);
    const Keyboard k = Connected();
    if (!k) return k;
    EXPECT_TRUE(ConfigurationWritten());
    EXPECT_TRUE(Settled(k));
    k.page->SwitchPage(page);
    return k;
  }


  // The profile file the keyboard's driver uses.
  fs::path ProfilePath(const Keyboard& k) const {
    return KeyboardFolder() / (k.driver->GetProfileFileName() + ".Json");
  }

  // Waits until the program has written its key table after connecting.
  bool ConfigurationWritten(size_t keyTableWrites = 1) {
    return test::WaitUntil(
        [&] { return CountOf(Commands(bus_.WireLog()), hid::CMD_WRITE_KEYMAP) >= 7 * keyTableWrites; },
        5000);
  }

  // A profile list naming one profile file, written before the program
  // starts; returns the profile's path.
  fs::path PrepareProfile(const std::function<void(Json::Value& device)>& edit) {
    fs::create_directories(KeyboardFolder());
    Json::Value list(Json::objectValue);
    Json::Value entry(Json::objectValue);
    entry["profilename"] = "mine";
    entry["profileUUID"] = "2026_01_01_00_00_00_000";
    entry["profileislink"] = 0;
    entry["profilelinkmame"] = "";
    list["profilelist"].append(entry);
    list["profileselect"] = 0;
    EXPECT_TRUE(settings::WriteJsonFile(KeyboardFolder() / "ProfileList.ini", list));
    Json::Value profile = settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) / "keyboard.Json");
    profile["profilename"] = "mine";
    profile["profileUUID"] = "2026_01_01_00_00_00_000";
    edit(profile["Device"][0]);
    const fs::path path = KeyboardFolder() / "2026_01_01_00_00_00_000.Json";
    EXPECT_TRUE(settings::WriteJsonFile(path, profile));
    return path;
  }

  // count macros of ten key events each (delays 100, 101, ...) in the
  // keyboard's data folder, named "M0", "M1", ...
  void PrepareMacros(int count) {
    fs::create_directories(KeyboardFolder());
    Json::Value config(Json::objectValue);
    for (int m = 0; m < count; ++m) {
      const std::string guid = "macro" + std::to_string(m);
      Json::Value info(Json::objectValue);
      info["MacroName"] = "M" + std::to_string(m);
      info["Guid"] = guid;
      config["MacroInfo"].append(info);
      Json::Value file(Json::objectValue);
      for (int e = 0; e < 10; ++e) file["Events"].append(MacroEvent(10, 4 + e, e % 2 == 0, 100 + e));
      ASSERT_TRUE(settings::WriteJsonFile(KeyboardFolder() / (guid + ".mac"), file));
    }
    ASSERT_TRUE(settings::WriteJsonFile(KeyboardFolder() / "macro.config", config));
  }

  // A control of a panel by name.
  template <typename T = CControlUI>
  T* ControlIn(CControlUI* panel, const char* name) const {
    return qobject_cast<T*>(
        wnd_->GetPaintManager().FindSubControlByName(panel, QString::fromLatin1(name)));
  }
  // An item of a panel's combo chosen as the user does (it reports).
  void ChooseIn(CControlUI* panel, const char* combo, int item) {
    auto* c = ControlIn<CComboUI>(panel, combo);
    ASSERT_NE(c, nullptr) << combo;
    ASSERT_TRUE(c->SelectItem(item, false, true)) << combo << " " << item;
  }

  // A notification of a control of the window (a panel's, say), as the
  // window gets it.
  void Notify(CControlUI* control, const char* type) {
    ASSERT_NE(control, nullptr) << type;
    TNotifyUI msg;
    msg.sType = QString::fromLatin1(type);
    msg.pSender = control;
    wnd_->Notify(msg);
  }

  // A click on a control of that name, as the window's router gets it.
  void Click(const QString& name) {
    CControlUI sender;
    sender.SetName(name);
    TNotifyUI click;
    click.sType = QStringLiteral("click");
    click.pSender = &sender;
    wnd_->Router().Route(click);
  }

  QTemporaryDir data_;
  sim::VirtualHidBus bus_;
  std::unique_ptr<EmulatedKeyboard> keyboard_;
  FakeDesktop desktop_;  // outlives the window's hook
  std::unique_ptr<CMainWnd> wnd_;
};

}  // namespace orvik::ui
