// The keyboard page as the skin ships it: six on-screen keyboards whose
// buttons bind to key and LED indexes by name and user data, the controls the
// keyboard object looks up by name, and the language texts they all show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/key_captions.h"
#include "devices/keyboard_key_table.h"
#include "ui/controls/device_key_button.h"
#include "ui/controls/register_controls.h"
#include "ui/framework/containers.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/pages/keyboard_page.h"
#include "ui/pages/register_pages.h"
#include "ui/panels/register_panels.h"

namespace orvik::ui {
namespace {

constexpr int kLayouts = 6;
constexpr int kSpecialKey = 17;  // a firmware function without a caption row

// The keys every layout has, and what each layout adds to them.
std::set<int> CommonKeys() {
  const std::set<int> international = {55, 62, 79, 80, 81, 82, 83, 100, 101, 102, 103};
  std::set<int> keys = {kSpecialKey};
  for (int k = 0; k < devices::kKeyboardKeyCount; ++k) {
    if (!devices::DefaultCaptionId(k).empty() && international.count(k) == 0) keys.insert(k);
  }
  return keys;
}

std::set<int> ExpectedKeys(int layout) {
  static const std::map<int, std::set<int>> kExtra = {
      {0, {55}},                        // ANSI
      {1, {102, 62}},                   // ISO
      {2, {101, 62, 100, 79, 80, 83}},  // JIS
      {3, {102, 62, 100, 103}},         // ABNT2
      {4, {55, 81, 82}},                // Korean
      {5, {55}},                        // US with the two-row Enter
  };
  std::set<int> keys = CommonKeys();
  keys.insert(kExtra.at(layout).begin(), kExtra.at(layout).end());
  return keys;
}

// The page built once from the real skin, at the size the main window gives
// a device page.
class KeyboardPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CResourceManager::GetInstance().Release();
    CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
    RegisterProgramControls();
    RegisterPanelControls();
    page_ = std::make_unique<Page>();
  }
  static void TearDownTestSuite() { page_.reset(); }

  struct Page {
    Page() {
      pm.Init(&host);
      CDialogBuilder builder;
      // The device object stands in for the root tag; it is a horizontal
      // layout with the page's controls as children.
      root = builder.Create(QStringLiteral("XML/DeviceXml/keyboarddevice.xml"), &pm,
                            [](const QString& tag) -> CControlUI* {
                              if (tag == QLatin1String("CorvaneKeyboardDevice")) {
                                return new CHorizontalLayoutUI;
                              }
                              return CreatePanelContent(tag);
                            });
      error = builder.GetLastError();
      if (root != nullptr) pm.AttachDialog(root);
      host.resize(1000, 500);
      host.show();
      exposed = QTest::qWaitForWindowExposed(&host);
      Relayout();
    }
    void Relayout() {
      pm.LayoutRoot();
      QCoreApplication::processEvents();
    }
    template <typename T>
    T* Find(const QString& name) const {
      return qobject_cast<T*>(pm.FindControl(name));
    }
    CPaintManagerUI pm;
    QWidget host;
    CControlUI* root = nullptr;
    QString error;
    bool exposed = false;
  };

  // Shows layout n, its key panel built as the page builds it, and returns
  // the panel.
  static CContainerUI* ShowLayout(int n) {
    CContainerUI* panel = CKeyboardPageUI::LayoutPanel(page_->pm, page_->root, n);
    auto* tabs = page_->Find<CTabLayoutUI>(QStringLiteral("keyboard_device_key_layout"));
    if (panel == nullptr || tabs == nullptr || !tabs->SelectItem(n)) return nullptr;
    page_->Relayout();
    EXPECT_EQ(page_->Find<CContainerUI>(QStringLiteral("keyboard_device_key_light_%1").arg(n)),
              panel);
    return panel;
  }

  // The key buttons of a panel by key index; failures for malformed names.
  static std::map<int, CDeviceKeyButtonUI*> Keys(CContainerUI* panel) {
    std::map<int, CDeviceKeyButtonUI*> keys;
    static const QRegularExpression kName(QStringLiteral("^key_(\\d+)$"));
    for (int i = 0; i < panel->GetCount(); ++i) {
      auto* button = qobject_cast<CDeviceKeyButtonUI*>(panel->GetItemAt(i));
      if (button == nullptr) continue;
      const QString name = button->GetName();
      const auto match = kName.match(name);
      EXPECT_TRUE(match.hasMatch()) << name.toStdString();
      if (!match.hasMatch()) continue;
      const int n = match.captured(1).toInt();
      EXPECT_LT(n, devices::kKeyboardKeyCount) << name.toStdString();
      EXPECT_EQ(button->GetUserData(), QStringLiteral("light_%1").arg(n)) << name.toStdString();
      EXPECT_TRUE(button->IsFloat()) << name.toStdString();
      EXPECT_TRUE(keys.emplace(n, button).second) << "twice: " << name.toStdString();
    }
    return keys;
  }

  static inline std::unique_ptr<Page> page_;
};

TEST_F(KeyboardPageTest, BuildsWithoutErrors) {
  ASSERT_NE(page_->root, nullptr) << page_->error.toStdString();
  EXPECT_TRUE(page_->error.isEmpty()) << page_->error.toStdString();
  EXPECT_TRUE(page_->exposed);
}

TEST_F(KeyboardPageTest, EachLayoutHasItsKeysBoundByIndexWithoutOverlap) {
  for (int n = 0; n < kLayouts; ++n) {
    SCOPED_TRACE(n);
    CContainerUI* panel = ShowLayout(n);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetClass(), QStringLiteral("SelectPanel"));
    const auto keys = Keys(panel);

    std::set<int> missing = ExpectedKeys(n);
    std::set<int> extra;
    for (const auto& entry : keys) {
      if (missing.erase(entry.first) == 0) extra.insert(entry.first);
    }
    EXPECT_TRUE(missing.empty()) << "missing " << testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not on this layout " << testing::PrintToString(extra);

    const QRect inside = panel->rect();
    for (auto a = keys.begin(); a != keys.end(); ++a) {
      const QRect ra = a->second->geometry();
      EXPECT_TRUE(inside.contains(ra)) << "key " << a->first;
      EXPECT_GE(ra.width(), 30) << "key " << a->first;
      EXPECT_GE(ra.height(), 30) << "key " << a->first;
      for (auto b = std::next(a); b != keys.end(); ++b) {
        EXPECT_FALSE(ra.intersects(b->second->geometry())) << a->first << " and " << b->first;
      }
    }
  }
}

TEST_F(KeyboardPageTest, KeysShowTheirLegends) {
  for (int n = 0; n < kLayouts; ++n) {
    SCOPED_TRACE(n);
    CContainerUI* panel = ShowLayout(n);
    ASSERT_NE(panel, nullptr);
    for (const auto& [k, button] : Keys(panel)) {
      const std::string expected =
          k == kSpecialKey ? "keyboard_key_Special" : devices::DefaultCaptionId(k);
      EXPECT_EQ(button->GetTextId().toStdString(), expected) << "key " << k;
      EXPECT_FALSE(button->GetLightImage().isEmpty()) << "key " << k;
      EXPECT_FALSE(button->GetKeySetImage().isEmpty()) << "key " << k;
    }
  }
}

// Every key's caption fits its key in both languages at 96 and 144 DPI
// (long ones in a smaller font).
TEST_F(KeyboardPageTest, CaptionsFitTheirKeys) {
  auto& resources = CResourceManager::GetInstance();
  for (const char* language : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
    ASSERT_TRUE(resources.LoadLanguage(QString::fromLatin1(language)));
    CControlUI::ReloadLanguageTexts();
    for (const int dpi : {96, 144}) {
      SCOPED_TRACE(testing::Message() << language << " at " << dpi);
      ASSERT_TRUE(page_->pm.SetDPI(dpi));
      page_->host.resize(1000 * dpi / 96, 500 * dpi / 96);
      for (int n = 0; n < kLayouts; ++n) {
        CContainerUI* panel = ShowLayout(n);
        ASSERT_NE(panel, nullptr);
        for (const auto& [k, button] : Keys(panel)) {
          EXPECT_FALSE(button->GetText().isEmpty()) << "layout " << n << " key " << k;
          EXPECT_TRUE(button->TextFits())
              << "layout " << n << " key " << k << " \"" << button->GetText().toStdString() << "\"";
        }
      }
    }
  }
  ASSERT_TRUE(page_->pm.SetDPI(96));
  page_->host.resize(1000, 500);
  page_->Relayout();
}

// Where keys sit relative to each other: the shapes that tell the layouts
// apart on a real keyboard.
TEST_F(KeyboardPageTest, LayoutsPlaceKeysWhereTheyAreOnARealKeyboard) {
  enum Relation { LeftOfOnSameRow, Below, TwoRowsHigh };
  struct Case {
    int layout;
    int a;
    Relation relation;
    int b;  // for TwoRowsHigh: a one-row key to compare with
  };
  const Case cases[] = {
      {0, 55, LeftOfOnSameRow, 56},   // backslash above a one-row Enter, then Delete
      {0, 63, LeftOfOnSameRow, 75},
      {0, 84, LeftOfOnSameRow, 85},   // long left Shift, then Z
      {0, 120, Below, 0},             // macro column left of the main block
      {0, 1, LeftOfOnSameRow, 16},    // game-mode key in the top row's right area
      {0, 13, LeftOfOnSameRow, 16},
      {1, 84, LeftOfOnSameRow, 102},  // ISO: K45 between left Shift and Z
      {1, 102, LeftOfOnSameRow, 85},
      {1, 74, LeftOfOnSameRow, 62},   // K42 before Enter
      {1, 75, TwoRowsHigh, 74},
      {2, 33, LeftOfOnSameRow, 101},  // JIS: yen before Backspace
      {2, 101, LeftOfOnSameRow, 34},
      {2, 94, LeftOfOnSameRow, 100},  // ro before right Shift
      {2, 100, LeftOfOnSameRow, 95},
      {2, 80, LeftOfOnSameRow, 108},  // muhenkan, space, henkan, kana
      {2, 108, LeftOfOnSameRow, 79},
      {2, 79, LeftOfOnSameRow, 83},
      {2, 75, TwoRowsHigh, 74},
      {3, 94, LeftOfOnSameRow, 100},  // ABNT2: K56 before right Shift
      {3, 103, Below, 119},           // split keypad plus
      {3, 102, LeftOfOnSameRow, 85},
      {4, 82, LeftOfOnSameRow, 108},  // Korean: hanja, space, han/yeong
      {4, 108, LeftOfOnSameRow, 81},
      {5, 33, LeftOfOnSameRow, 55},   // backslash on the number row
      {5, 55, LeftOfOnSameRow, 34},
      {5, 75, TwoRowsHigh, 74},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << ": " << c.a << " / " << c.b);
    CContainerUI* panel = ShowLayout(c.layout);
    ASSERT_NE(panel, nullptr);
    const auto keys = Keys(panel);
    ASSERT_TRUE(keys.count(c.a) == 1 && keys.count(c.b) == 1);
    const QRect a = keys.at(c.a)->geometry();
    const QRect b = keys.at(c.b)->geometry();
    switch (c.relation) {
      case LeftOfOnSameRow:
        EXPECT_EQ(a.top(), b.top());
        EXPECT_LT(a.right(), b.left());
        break;
      case Below:
        EXPECT_GT(a.top(), b.bottom());
        EXPECT_LT(a.left(), b.right());  // columns overlap or a lies left
        break;
      case TwoRowsHigh:
        EXPECT_GT(a.height(), 2 * b.height() - 4);
        break;
    }
  }
}

TEST_F(KeyboardPageTest, KeyboardViewFitsThePageWithRoomBelow) {
  CContainerUI* panel = ShowLayout(0);
  ASSERT_NE(panel, nullptr);
  const QRect onPage(panel->mapTo(&page_->host, QPoint(0, 0)), panel->size());
  EXPECT_TRUE(QRect(0, 0, 1000, 500).contains(onPage));
  auto* below = page_->Find<CTabLayoutUI>(QStringLiteral("device_key_function_switch"));
  ASSERT_NE(below, nullptr);
  const QRect belowOnPage(below->mapTo(&page_->host, QPoint(0, 0)), below->size());
  EXPECT_GE(belowOnPage.top(), onPage.bottom());
  EXPECT_GE(belowOnPage.height(), 150);
}

TEST_F(KeyboardPageTest, ControlsTheKeyboardLooksUpExist) {
  struct Named {
    QString name;
    QString cls;
  };
  std::vector<Named> named = {
      {QStringLiteral("device_function_switch"), QStringLiteral("TabLayout")},
      {QStringLiteral("device_key_function_switch"), QStringLiteral("TabLayout")},
      {QStringLiteral("keyboard_device_key_layout"), QStringLiteral("TabLayout")},
      {QStringLiteral("winlockflag_option"), QStringLiteral("Option")},
      {QStringLiteral("wflag_option"), QStringLiteral("Option")},
      {QStringLiteral("6flag_option"), QStringLiteral("Option")},
      {QStringLiteral("repeat_rate_slider"), QStringLiteral("Slider")},
      {QStringLiteral("repeat_delay_time_label1"), QStringLiteral("Label")},
      {QStringLiteral("repeat_input_richedit"), QStringLiteral("RichEdit")},
      {QStringLiteral("reset_repeat_btn"), QStringLiteral("Button")},
      {QStringLiteral("windowdeviceset_0"), QStringLiteral("Button")},
      {QStringLiteral("windowdeviceset_1"), QStringLiteral("Button")},
      {QStringLiteral("device_profile_name_edit"), QStringLiteral("Edit")},
      {QStringLiteral("text_test"), QStringLiteral("Label")},
  };
  for (const char* tab : {"deng_Op_tab", "key_Op_tab", "macro_Op_tab", "system_Op_tab"}) {
    named.push_back({QString::fromLatin1(tab), QStringLiteral("Option")});
  }
  for (int i = 0; i < 4; ++i) {
    named.push_back({QStringLiteral("polling_rate_option_%1").arg(i), QStringLiteral("Option")});
    named.push_back({QStringLiteral("repeat_delay_check_%1").arg(i), QStringLiteral("Option")});
  }
  for (const Named& n : named) {
    CControlUI* control = page_->pm.FindControl(n.name);
    ASSERT_NE(control, nullptr) << n.name.toStdString();
    EXPECT_EQ(control->GetClass(), n.cls) << n.name.toStdString();
  }
  EXPECT_FALSE(page_->pm.FindControl(QStringLiteral("text_test"))->IsVisible());

  // The page numbers the keyboard switches between.
  const std::pair<const char*, int> pages[] = {{"device_function_switch", 4},
                                               {"device_key_function_switch", 3},
                                               {"keyboard_device_key_layout", kLayouts}};
  for (const auto& [name, count] : pages) {
    auto* tabs = page_->Find<CTabLayoutUI>(QString::fromLatin1(name));
    ASSERT_NE(tabs, nullptr) << name;
    EXPECT_EQ(tabs->GetCount(), count) << name;
  }
}

// Two keyboards in one window: each page is built from the same layout, so
// their lighting, key, system and tab options carry the same group names.
// A choice on one page must leave the other page's choice alone.
TEST_F(KeyboardPageTest, TwoPagesKeepTheirOwnOptionChoices) {
  CPaintManagerUI pm;
  QWidget host;
  pm.Init(&host);
  auto* pages = new CTabLayoutUI;
  pages->SetName(QStringLiteral("device_switch"));
  pm.AttachDialog(pages);
  const auto create = [](const QString& tag) -> CControlUI* {
    if (CControlUI* page = CreateDevicePage(tag)) return page;
    return CreatePanelContent(tag);
  };
  CDialogBuilder builder;
  auto* first = dynamic_cast<CKeyboardPageUI*>(
      builder.Create(QStringLiteral("XML/DeviceXml/keyboarddevice.xml"), &pm, create, pages));
  auto* second = dynamic_cast<CKeyboardPageUI*>(
      builder.Create(QStringLiteral("XML/DeviceXml/keyboarddevice.xml"), &pm, create, pages));
  ASSERT_TRUE(first && second) << builder.GetLastError().toStdString();

  // Two options of one group, from each panel of the page that has groups.
  const std::pair<const char*, const char*> groups[] = {
      {"deng_FXL_check", "deng_FXR_check"},                // lighting direction
      {"key_ComBox_check_0", "key_ComBox_check_3"},        // key modifier
      {"polling_rate_option_0", "polling_rate_option_3"},  // system page
      {"repeat_delay_check_0", "repeat_delay_check_2"},    // system page
      {"deng_Op_tab", "macro_Op_tab"},                     // profile panel tabs
  };
  for (const auto& [one, other] : groups) {
    SCOPED_TRACE(one);
    auto option = [&](CKeyboardPageUI* page, const char* name) {
      return qobject_cast<COptionUI*>(pm.FindSubControlByName(page, QString::fromLatin1(name)));
    };
    COptionUI* one1 = option(first, one);
    COptionUI* other1 = option(first, other);
    COptionUI* one2 = option(second, one);
    COptionUI* other2 = option(second, other);
    ASSERT_TRUE(one1 && other1 && one2 && other2);

    one1->Selected(true);
    other2->Selected(true);
    EXPECT_TRUE(one1->IsSelected()) << "the first page keeps its choice";
    EXPECT_TRUE(other2->IsSelected());
    EXPECT_FALSE(one2->IsSelected());

    other1->Selected(true);
    EXPECT_FALSE(one1->IsSelected()) << "one page's options still exclude each other";
    EXPECT_TRUE(other2->IsSelected());
  }
}

// Every text id the page and the caption tables name, and the ones the code
// asks for by id, has a text in both languages.
TEST_F(KeyboardPageTest, EveryTextIdHasATextInEveryLanguage) {
  for (int n = 0; n < kLayouts; ++n) {
    ASSERT_NE(CKeyboardPageUI::LayoutPanel(page_->pm, page_->root, n), nullptr) << n;
  }
  std::set<QString> ids;
  std::vector<CControlUI*> todo = {page_->root};
  while (!todo.empty()) {
    CControlUI* control = todo.back();
    todo.pop_back();
    if (!control->GetTextId().isEmpty()) ids.insert(control->GetTextId());
    if (auto* container = qobject_cast<CContainerUI*>(control)) {
      for (int i = 0; i < container->GetCount(); ++i) todo.push_back(container->GetItemAt(i));
    }
  }
  ASSERT_GT(ids.size(), 100u);  // the keys' legends are among them
  for (const auto& row : devices::KeyboardKeyTable()) ids.insert(QString::fromUtf8(row.textId));
  for (const auto* rows : {&devices::MouseButtonRows(), &devices::DpiRows(),
                           &devices::MouseFunctionRows(), &devices::EditingRows(),
                           &devices::ConsumerRows(), &devices::SystemRows()}) {
    for (const auto& row : *rows) ids.insert(QString::fromUtf8(row.textId));
  }
  for (const char* id :
       {"mouse_key_left_Swing", "mouse_key_right_Swing", "mouse_key_up_Swing",
        "mouse_key_down_Swing", "close_text", "Repeat_Delay_Time", "Repeat_input_text", "Key_Set",
        "kb_device_name_text", "ms_device_name_text", "hard_mp_device_name_text",
        "soft_mp_device_name_text", "hd_device_name_text", "hub_device_name_text",
        "unknow_device_name_text", "Phone_type_iphone", "Phone_type_samsung", "Phone_type_other",
        "Phone_type_no_device", "message_text_7", "message_text_16", "message_text_22",
        // set from code: the capture line, the direction options of the effects
        "keyset_capture_tip", "keyset_capture_unavailable", "keyset_capture_window_only",
        "light_set_clockwise_text", "light_set_anticlockwise_text", "light_set_up_to_down_text",
        "light_set_down_to_up_text", "light_set_inside_to_outside_text",
        "light_set_outside_to_inside_text"}) {
    ids.insert(QString::fromLatin1(id));
  }
  // The keyboard's effect names, from its shipped effect list.
  QFile lights(QStringLiteral(ORVIK_SKIN_DIR) + QStringLiteral("../DefaultData/default_light.json"));
  ASSERT_TRUE(lights.open(QIODevice::ReadOnly));
  const QJsonArray effects = QJsonDocument::fromJson(lights.readAll())
                                 .object()[QStringLiteral("DefaultLightName")]
                                 .toArray()[0]
                                 .toArray();
  ASSERT_GT(effects.size(), 30);
  for (const QJsonValue& effect : effects) {
    ids.insert(effect.toObject()[QStringLiteral("LightName")].toString());
  }

  CResourceManager& resources = CResourceManager::GetInstance();
  for (const char* file : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(resources.LoadLanguage(QString::fromLatin1(file)));
    for (const QString& id : ids) {
      const QString text = resources.GetText(id);
      EXPECT_FALSE(text.isEmpty() || text == id) << id.toStdString();
    }
    EXPECT_TRUE(resources.GetText(QStringLiteral("message_text_16")).contains(QLatin1String("%d")));
  }
  resources.Release();
  CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
}

}  // namespace
}  // namespace orvik::ui
