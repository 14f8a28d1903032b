// The skin drop-down and the main window's background: pictures, colours,
// a picture of the user's own and the default, each kept in "main.ini" and
// back at the next start.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

#include "platform/data_folder.h"
#include "platform/file_chooser.h"
#include "platform/product.h"
#include "settings/ini_store.h"
#include "tests/ui/windows/windows_test_support.h"
#include "ui/app/main_wnd.h"
#include "ui/windows/skin_frame.h"

namespace orvik::ui {
namespace {

namespace fs = std::filesystem;

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toLocal8Bit());
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    test::UseSkin(test::SkinDir(), QStringLiteral("lan_en.xml"));
  }
  void TearDown() override {
    platform::SetFileChooserForTesting({});
    Restart(false);
    platform::SetDefaultDataFolder({});
  }
  // The main window as a start makes it, the last one closed first; with
  // open false only the closing.
  CMainWnd* Restart(bool open = true) {
    if (main_) {
      EXPECT_EQ(test::RunInMessageLoop([&] { main_->Close(); }), 0);
      main_.reset();
      test::FlushDeletes();
    }
    if (!open) return nullptr;
    CMainWnd::Options options;
    options.startDiscovery = false;
    options.useSystemBuses = false;
    main_ = std::make_unique<CMainWnd>(options);
    EXPECT_TRUE(main_->Create(nullptr, QStringLiteral("main")));
    main_->RestoreSkin();
    return main_.get();
  }
  CControlUI* Root() { return main_->GetPaintManager().FindControl(QStringLiteral("root")); }
  // A click in the open skin drop-down on a control of that name.
  void ClickInFrame(const char* name, const QString& userData = {}, uint32_t colour = 0) {
    ASSERT_NE(main_->SkinFrame(), nullptr);
    CControlUI sender;
    sender.SetName(QString::fromLatin1(name));
    sender.SetUserData(userData);
    sender.SetBkColor(colour);
    TNotifyUI msg;
    msg.sType = QStringLiteral("click");
    msg.pSender = &sender;
    main_->SkinFrame()->Notify(msg);
  }
  fs::path MainIni() const {
    return fs::path(home_.path().toStdString()) / "data" / platform::kProductTitle / "main.ini";
  }
  std::string Kept(const char* key) const {
    settings::IniStore ini(MainIni());
    (void)ini.Load();
    return ini.Get("SKINIMAGE", key).value_or("(none)");
  }

  QTemporaryDir home_;
  std::unique_ptr<CMainWnd> main_;
};

TEST_F(SkinTest, EveryKindOfChoiceReachesTheBackgroundAndTheNextStart) {
  Restart();
  const uint32_t layoutColour = Root()->GetBkColor();
  EXPECT_EQ(Root()->GetBkImage(), QLatin1String(kDefaultBackground));
  main_->ShowWindow(true);
  main_->OpenSkinFrame();
  ASSERT_NE(main_->SkinFrame(), nullptr);
  // Under the skin button, right edges together.
  CControlUI* button = main_->GetPaintManager().FindControl(QStringLiteral("skinbtn"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(main_->SkinFrame()->geometry().topRight() + QPoint(1, 0),
            button->mapToGlobal(QPoint(button->width(), button->height())));

  const QString picture = home_.path() + QStringLiteral("/mine.png");
  QImage mine(16, 10, QImage::Format_RGB32);
  mine.fill(Qt::darkCyan);
  ASSERT_TRUE(mine.save(picture));
  platform::SetFileChooserForTesting([&](const platform::FileChoice&) { return fs::path(picture.toStdString()); });

  struct Case {
    const char* name;
    QString userData;
    uint32_t colour;
    QString image;          // the background picture then; empty for a colour
    const char* flags;
  };
  const Case cases[] = {
      {"skin_image_btn", QStringLiteral("skin/bg_ember.svg"), 0, QStringLiteral("skin/bg_ember.svg"), "1"},
      {"skin_color_btn", {}, 0xFF1B2440u, {}, "2"},
      {"skin_Custom", {}, 0, picture, "1"},
      {"skin_reset", {}, 0, QString::fromLatin1(kDefaultBackground), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!main_->SkinFrame()) main_->OpenSkinFrame();
    ClickInFrame(c.name, c.userData, c.colour);
    EXPECT_EQ(Root()->GetBkImage(), c.image);
    EXPECT_EQ(Root()->GetBkColor(), c.image.isEmpty() ? c.colour : layoutColour);
    EXPECT_EQ(Kept("FLAGS"), c.flags);
    Restart();
    EXPECT_EQ(Root()->GetBkImage(), c.image);
    EXPECT_EQ(Root()->GetBkColor(), c.image.isEmpty() ? c.colour : layoutColour);
    main_->ShowWindow(true);
  }
  EXPECT_EQ(Kept("IMAGE"), kDefaultBackground);
}

// The drop-down closes when it loses the focus or on a second click on the
// skin button; either way the button opens it again, as often as asked.
TEST_F(SkinTest, TheDropDownOpensAgainAfterEveryWayOfClosingIt) {
  Restart();
  main_->ShowWindow(true);
  struct Case {
    const char* how;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"lost the focus", [&] { main_->SkinFrame()->Close(0); }},
      {"the skin button again", [&] { main_->OpenSkinFrame(); }},
      {"lost the focus once more", [&] { main_->SkinFrame()->Close(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    main_->OpenSkinFrame();
    ASSERT_NE(main_->SkinFrame(), nullptr);
    EXPECT_TRUE(main_->SkinFrame()->isVisible());
    c.close();
    EXPECT_TRUE(main_->SkinFrame() == nullptr || main_->SkinFrame()->isHidden());
    test::FlushDeletes();
    // Gone, not kept hidden.
    EXPECT_EQ(main_->SkinFrame(), nullptr);
  }
  main_->OpenSkinFrame();
  ASSERT_NE(main_->SkinFrame(), nullptr);
  EXPECT_TRUE(main_->SkinFrame()->isVisible());
  ClickInFrame("skin_color_btn", {}, 0xFF203040u);
  EXPECT_EQ(Root()->GetBkColor(), 0xFF203040u);
}

TEST_F(SkinTest, APictureThatDoesNotLoadLeavesTheDefaultBackground) {
  Restart();
  main_->ShowWindow(true);
  // The user's picture is kept, then goes away before the next start.
  const QString picture = home_.path() + QStringLiteral("/gone.png");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture));
  platform::SetFileChooserForTesting([&](const platform::FileChoice&) { return fs::path(picture.toStdString()); });
  main_->OpenSkinFrame();
  ClickInFrame("skin_Custom");
  ASSERT_EQ(Root()->GetBkImage(), picture);
  fs::remove(picture.toStdString());
  Restart();
  EXPECT_EQ(Root()->GetBkImage(), QLatin1String(kDefaultBackground));

  // A file that is no picture is not taken.
  const QString text = home_.path() + QStringLiteral("/notes.png");
  std::ofstream(text.toStdString()) << "not a picture";
  platform::SetFileChooserForTesting([&](const platform::FileChoice&) { return fs::path(text.toStdString()); });
  main_->ShowWindow(true);
  main_->OpenSkinFrame();
  ClickInFrame("skin_Custom");
  EXPECT_EQ(Root()->GetBkImage(), QLatin1String(kDefaultBackground));

  // A damaged record: the default background, the record kept aside.
  std::ofstream(MainIni()) << "FLAGS=1\nIMAGE=x\n";
  Restart();
  EXPECT_EQ(Root()->GetBkImage(), QLatin1String(kDefaultBackground));
  EXPECT_TRUE(fs::exists(fs::path(MainIni()) += ".bak"));
}

}  // namespace
}  // namespace orvik::ui
