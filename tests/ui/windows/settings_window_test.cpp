// The settings window opened from the main window, and the interface
// language: chosen there, applied to every open window, kept for the next
// start; the rules of switching.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/app_messages.h"
#include "platform/data_folder.h"
#include "platform/product.h"
#include "settings/ini_store.h"
#include "settings/languages.h"
#include "tests/ui/windows/windows_test_support.h"
#include "ui/app/main_wnd.h"
#include "ui/framework/combo.h"
#include "ui/windows/set_wnd.h"

namespace orvik::ui {
namespace {

namespace fs = std::filesystem;
using test::ClickControl;

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    // The update page keeps the date of its last check in the data folder.
    qputenv("XDG_DATA_HOME", config_.path().toLocal8Bit());
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    test::UseSkin(test::SkinDir(), QStringLiteral("lan_en.xml"));
  }
  void TearDown() override {
    if (main_) {
      EXPECT_EQ(test::RunInMessageLoop([&] { main_->Close(); }), 0);
    }
    main_.reset();
    test::FlushDeletes();
    platform::SetDefaultDataFolder({});
  }
  CMainWnd& Main() {
    if (!main_) {
      CMainWnd::Options options;
      options.startDiscovery = false;
      options.useSystemBuses = false;
      // No update service: nothing listens there.
      options.updateUrl = "http://127.0.0.1:1/api/";
      main_ = std::make_unique<CMainWnd>(options);
      EXPECT_TRUE(main_->Create(nullptr, QStringLiteral("main")));
    }
    return *main_;
  }
  fs::path SettingsFile() const {
    return fs::path(config_.path().toStdString()) / platform::kProductTitle / "settings.ini";
  }
  static QString Text(WindowImplBase& window, const char* control) {
    CControlUI* c = window.GetPaintManager().FindControl(QString::fromLatin1(control));
    return c ? c->GetText() : QStringLiteral("(no %1)").arg(QLatin1String(control));
  }
  static int OpenSettingsWindows() {
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* s = qobject_cast<CSetWnd*>(w);
      if (s != nullptr && !s->IsClosed()) ++open;
    }
    return open;
  }
  void Click(const char* name) {
    CControlUI sender;
    sender.SetName(QString::fromLatin1(name));
    TNotifyUI msg;
    msg.sType = QStringLiteral("click");
    msg.pSender = &sender;
    Main().Notify(msg);
  }

  QTemporaryDir config_;
  std::unique_ptr<CMainWnd> main_;
};

TEST_F(SettingsWindowTest, ALanguageChosenThereReachesEveryWindowAndTheNextStart) {
  ASSERT_TRUE(Main().ApplyLanguage(0));
  const QString englishTitle = Text(Main(), "title_text");
  bool ranInside = false;
  QTimer::singleShot(0, [&] {
    ranInside = true;
    Click("setbtn");  // already open: nothing more opens
    EXPECT_EQ(OpenSettingsWindows(), 1);
    CSetWnd* settings = Main().SettingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->parentWidget(), &Main());
    auto* combo = qobject_cast<CComboUI*>(
        settings->GetPaintManager().FindControl(QStringLiteral("Language_combox_info")));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(Text(*settings, "set_title"), QStringLiteral("Settings"));
    ASSERT_TRUE(combo->SelectItem(2, false, true));  // as the user's choice
    EXPECT_EQ(Main().LanguageIndex(), 2);
    EXPECT_EQ(Text(*settings, "set_title"), QStringLiteral("設定"));
    ClickControl(settings->GetPaintManager().FindControl(QStringLiteral("closebtn")));
  });
  Click("setbtn");
  EXPECT_TRUE(ranInside);
  EXPECT_EQ(OpenSettingsWindows(), 0);
  EXPECT_EQ(Main().SettingsWindow(), nullptr);
  EXPECT_NE(Text(Main(), "title_text"), englishTitle);
  EXPECT_EQ(Text(Main(), "title_text"), QStringLiteral("ORVIK TZ4100 競技版"));

  settings::IniStore stored(SettingsFile());
  ASSERT_EQ(stored.Load(), settings::IniStore::State::Loaded);
  EXPECT_EQ(stored.GetNumber(settings::kLanguageSection, settings::kLanguageKey), 1028u);
  // The next start.
  EXPECT_EQ(test::RunInMessageLoop([&] { main_->Close(); }), 0);
  main_.reset();
  test::FlushDeletes();
  EXPECT_EQ(Main().ReadLanguageSetting(), 2);
}

TEST_F(SettingsWindowTest, TheRulesOfSwitching) {
  ASSERT_TRUE(Main().ApplyLanguage(1));
  EXPECT_EQ(Text(Main(), "title_text"), QStringLiteral("ORVIK TZ4100 竞技版"));
  // An index outside the list is refused; the language stays.
  for (int index : {-1, 3, 15}) {
    EXPECT_FALSE(Main().ApplyLanguage(index)) << index;
    EXPECT_EQ(Main().LanguageIndex(), 1);
  }
  // The same language again does nothing: not even the choice is written.
  fs::remove(SettingsFile());
  Main().GetPaintManager().SetFontFamily(QStringLiteral("Marker"));
  EXPECT_TRUE(Main().ApplyLanguage(1));
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_EQ(Main().GetPaintManager().GetFontFamily(0), QStringLiteral("Marker"));
  // A switch sets the interface fonts again.
  EXPECT_TRUE(Main().ApplyLanguage(0));
  EXPECT_EQ(Main().GetPaintManager().GetFontFamily(0), QStringLiteral("DejaVu Sans"));

  // What the next start reads: a stored number of an entry, or of none.
  struct Case {
    const char* stored;
    int index;
  };
  for (const Case& c : {Case{"2052", 1}, Case{"1028", 2}, Case{"520", 0}, Case{"x", -2}}) {
    std::ofstream(SettingsFile()) << "[TZ4100 Keyboard]\nLANGUAGE=" << c.stored << "\n";
    main_.reset();
    test::FlushDeletes();
    if (c.index == -2) {
      // No number stored: the desktop's language.
      EXPECT_EQ(Main().ReadLanguageSetting(),
                settings::LanguageIndexForId(
                    settings::ReadLanguageList(fs::path(ORVIK_DEFAULT_DATA) / "Language.config"),
                    settings::LocaleLanguageId(QLocale::system().name().toStdString())));
    } else {
      EXPECT_EQ(Main().ReadLanguageSetting(), c.index) << c.stored;
    }
  }
}

// The settings button carries the update badge until a check finds
// everything up to date.
TEST_F(SettingsWindowTest, UpToDateTakesTheBadgeOffTheSettingsButton) {
  CControlUI* button = Main().GetPaintManager().FindControl(QStringLiteral("setbtn"));
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->GetForeImage().isEmpty());
  (void)Main().SendMessage(MSG_UPDATE_BADGE_OFF, 0, 0);
  EXPECT_TRUE(button->GetForeImage().isEmpty());
}

// The window manager's close button closes the settings window only.
TEST_F(SettingsWindowTest, ASystemCloseEndsTheSettingsWindowNotTheProgram) {
  bool returned = false;
  const int loopCode = test::RunInMessageLoop([&] {
    QTimer::singleShot(0, [&] {
      ASSERT_NE(Main().SettingsWindow(), nullptr);
      Main().SettingsWindow()->close();  // as the window manager asks
    });
    Main().OpenSettings(true);
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(loopCode, 7);  // the loop ran on to its own end
  EXPECT_EQ(OpenSettingsWindows(), 0);
  EXPECT_FALSE(Main().IsClosed());
}

}  // namespace
}  // namespace orvik::ui
