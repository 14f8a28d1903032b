// The profile panel built from the skin's layout on the offscreen platform:
// the option tabs each device kind shows, the one selected tab, and the
// drop-down of a first start.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>

#include "ui/framework/dialog_builder.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/panels/device_profile.h"
#include "ui/panels/register_panels.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

namespace fs = std::filesystem;

// The panel alone in a window, with the layout's own visibility.
struct PanelWindow {
  // Same reset and resource setup as the bar tests; the builder also gets a factory that hands
  // each tag to CreatePanelContent, and the inner DeviceProfileUI tag is built through it.
  PanelWindow() {
    CResourceManager::GetInstance().Release();
    CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
    RegisterPanelControls();
    pm.Init(&host);
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(
        R"(<HorizontalLayout><DeviceProfile name="DeviceProfileItem"><DeviceProfileUI/></DeviceProfile></HorizontalLayout>)",
        "panel", &pm, [](const QString& tag) { return CreatePanelContent(tag); });
    // EXPECT rather than ASSERT, since a constructor cannot return early through an assertion;
    // callers assert on panel instead.
    EXPECT_NE(root, nullptr) << builder.GetLastError().toStdString();
    if (root) pm.AttachDialog(root);
    panel = qobject_cast<CDeviceProfileUI*>(pm.FindControl(QStringLiteral("DeviceProfileItem")));
    EXPECT_NE(panel, nullptr);
    host.resize(1000, 60);
    host.show();
  }
  // Looks the tab up by the name ProfileTabName gives for t; yields null if no control has that
  // name or it is not an option.
  COptionUI* Tab(int t) const {
    return qobject_cast<COptionUI*>(pm.FindControl(QString::fromLatin1(ProfileTabName(t))));
  }
  // The numbers of the tabs shown.
  std::vector<int> ShownTabs() const {
    // Tabs are numbered from 1 to kProfileTabs; a missing tab fails the check and is left out of
    // the list.
    std::vector<int> shown;
    for (int t = 1; t <= kProfileTabs; ++t) {
      EXPECT_NE(Tab(t), nullptr) << t;
      if (Tab(t) && Tab(t)->IsVisible()) shown.push_back(t);
    }
    return shown;
  }

  // Declared before host so host and its controls are destroyed first.
  CPaintManagerUI pm;  // outlives the controls of host
  QWidget host;
  CDeviceProfileUI* panel = nullptr;
};

// Each kind gets a fresh window and an empty folder under the temporary directory, named by its
// kind number, and is checked against its defaults file from ORVIK_DEFAULT_DATA.
TEST(DeviceProfilePanelTest, EachKindShowsItsTabs) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  using kinds::DeviceKind;
  struct Case {
    DeviceKind kind;
    const char* defaults;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {DeviceKind::Keyboard, "keyboard.Json", {1, 2, 3, 4}},
      {DeviceKind::Mouse, "mouse.Json", {1, 2, 3, 4, 5}},
      {DeviceKind::WirelessMouse, "mouse.Json", {1, 2, 3, 4, 5}},
      {DeviceKind::MousePad, "MousePad.Json", {1}},
      {DeviceKind::Headset, "HD.Json", {1, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kinds::KindNumber(c.kind));
    PanelWindow w;
    ASSERT_NE(w.panel, nullptr);
    CDeviceProfileUI* panel = w.panel;
    const fs::path folder = fs::path(data.path().toStdString()) / std::to_string(kinds::KindNumber(c.kind));
    fs::create_directories(folder);
    panel->SetDeviceKind(c.kind);
    panel->SetPaths(folder, fs::path(ORVIK_DEFAULT_DATA) / c.defaults);
    // An empty data folder makes InitProfiles a first start: exactly one profile, profile1,
    // selected and current.
    EXPECT_TRUE(panel->InitProfiles().ok());
    EXPECT_EQ(w.ShownTabs(), c.shown);
    // A first start: one profile, "profile1", selected and current.
    EXPECT_EQ(panel->GetProfileCount(), 1);
    EXPECT_EQ(panel->GetSelectedName(), QStringLiteral("profile1"));
    EXPECT_FALSE(panel->GetCurrentProfileId().empty());
  }
}

// Selecting tabs 3, 1 and 8 in turn must leave exactly one tab selected each time, and
// GetSelectedTab must report it.
TEST(DeviceProfilePanelTest, ExactlyOneTabIsSelected) {
  PanelWindow w;
  ASSERT_NE(w.panel, nullptr);
  for (int tab : {3, 1, 8}) {
    w.panel->SelectTab(tab);
    EXPECT_EQ(w.panel->GetSelectedTab(), tab);
    int selected = 0;
    // A missing tab counts as unselected rather than being dereferenced.
    for (int t = 1; t <= kProfileTabs; ++t) selected += w.Tab(t) && w.Tab(t)->IsSelected() ? 1 : 0;
    EXPECT_EQ(selected, 1);
  }
}

}  // namespace
}  // namespace orvik::ui
