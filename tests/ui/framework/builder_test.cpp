#include <gtest/gtest.h>

#include <memory>

#include "ui/framework/containers.h"
#include "ui/framework/control_factory.h"
#include "ui/framework/dialog_builder.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

using test::DebugCapture;

// Records every attribute it is given, in order, and what it held at DoInit.
class RecorderUI : public CContainerUI {
 public:
  QString GetClass() const override { return QStringLiteral("Recorder"); }
  void SetAttribute(const QString& name, const QString& value) override {
    log.push_back(name + "=" + value);
    CContainerUI::SetAttribute(name, value);
  }
  void DoInit() override {
    ++initCalls;
    countAtInit = GetCount();
    hadParentAtInit = parentWidget() != nullptr;
  }
  QStringList log;
  int initCalls = 0;
  int countAtInit = -1;
  bool hadParentAtInit = false;
};

class GaugeUI : public CControlUI {
 public:
  QString GetClass() const override { return QStringLiteral("Gauge"); }
};

class MeterUI : public CControlUI {
 public:
  QString GetClass() const override { return QStringLiteral("Meter"); }
};

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetResources();
    CControlFactory::GetInstance().RegistControl("CMeterUI", [] { return new MeterUI; });
  }
  void TearDown() override { CResourceManager::GetInstance().Release(); }

  CPaintManagerUI::CreateControlCallback Callback() {
    return [this](const QString& tag) -> CControlUI* {
      tagsSeen.push_back(tag);
      if (tag.compare("Gauge", Qt::CaseInsensitive) == 0) return new GaugeUI;
      if (tag.compare("Recorder", Qt::CaseInsensitive) == 0) return new RecorderUI;
      return nullptr;
    };
  }

  CPaintManagerUI pm;
  QStringList tagsSeen;
};

TEST_F(BuilderTest, BuildsCustomTagsSubLayoutsAndIncludes) {
  DebugCapture debug;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.Create("XML/builder_main.xml", &pm, Callback()));
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(pm.AttachDialog(root.get()));

  ASSERT_NE(pm.FindControl("gauge"), nullptr);
  EXPECT_EQ(pm.FindControl("gauge")->GetClass(), "Gauge");
  // A lower-case tag finds the class registered as "CMeterUI".
  ASSERT_NE(pm.FindControl("meter"), nullptr);
  EXPECT_EQ(pm.FindControl("meter")->GetClass(), "Meter");

  // The child layout is filled from its own file, with the same callback.
  CControlUI* child = pm.FindControl("child");
  ASSERT_NE(child, nullptr);
  CControlUI* childRoot = pm.FindControl("child_root");
  ASSERT_NE(childRoot, nullptr);
  EXPECT_EQ(childRoot->parentWidget(), child);
  ASSERT_NE(pm.FindControl("child_gauge"), nullptr);
  EXPECT_EQ(pm.FindControl("child_gauge")->GetClass(), "Gauge");

  auto* rows = qobject_cast<CContainerUI*>(pm.FindControl("rows"));
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows->GetItemAt(i)->GetName(), "row_item");

  // The unknown tag goes with its children; the rest of the layout is built.
  EXPECT_EQ(pm.FindControl("bogus"), nullptr);
  EXPECT_EQ(pm.FindControl("inside_bogus"), nullptr);
  EXPECT_NE(pm.FindControl("after_bogus"), nullptr);
  EXPECT_TRUE(debug.Has("XML/builder_main.xml:16: unknown tag <Bogus>"))
      << debug.Lines().join("\n").toStdString();

  // The framework's own tags never reach the window's callback.
  EXPECT_TRUE(tagsSeen.contains("Gauge"));
  EXPECT_TRUE(tagsSeen.contains("Bogus"));
  for (const char* own : {"VerticalLayout", "HorizontalLayout", "Control", "ChildLayout"}) {
    EXPECT_FALSE(tagsSeen.contains(own)) << own;
  }

  EXPECT_EQ(pm.GetInitSize(), QSize(400, 300));
  EXPECT_EQ(pm.GetMinInfo(), QSize(200, 150));
  EXPECT_EQ(pm.GetCaption(), QMargins(0, 0, 0, 30));
  EXPECT_EQ(pm.GetSizeBox(), QMargins(4, 4, 4, 4));
  EXPECT_EQ(pm.GetFont(0).pixelSize(), 15);
  EXPECT_TRUE(pm.GetFont(0).bold());
  EXPECT_EQ(pm.GetFont(-1).pixelSize(), 12);
  EXPECT_EQ(pm.GetFont(42).pixelSize(), 12);  // unknown id: the default font
}

TEST_F(BuilderTest, DefaultsThenOwnAttributesInOrderThenInitAfterChildren) {
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.Create("XML/builder_main.xml", &pm, Callback()));
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root.get());
  auto* rec = dynamic_cast<RecorderUI*>(pm.FindControl("rec"));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->log, QStringList({"userdata=from_default", "text=default text", "name=rec",
                                   "text=own text", "width=50", "height=20"}));
  EXPECT_EQ(rec->GetText(), "own text");
  EXPECT_EQ(rec->GetUserData(), "from_default");
  EXPECT_EQ(rec->initCalls, 1);
  EXPECT_EQ(rec->countAtInit, 1);
  EXPECT_TRUE(rec->hadParentAtInit);
  rec->Init();  // a second call does not run DoInit again
  EXPECT_EQ(rec->initCalls, 1);
}

TEST_F(BuilderTest, CallbackComesBeforeTheFactoryAndTagsIgnoreCase) {
  CControlFactory::GetInstance().RegistControl("CGaugeUI", [] { return new MeterUI; });
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.CreateFromText(
      R"(<HorizontalLayout><GAUGE name="g"/><METER name="m"/></HorizontalLayout>)", "inline", &pm,
      Callback()));
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root.get());
  EXPECT_EQ(pm.FindControl("g")->GetClass(), "Gauge");  // the callback's, not the factory's
  EXPECT_EQ(pm.FindControl("m")->GetClass(), "Meter");
}

TEST(ControlFactoryTest, ShortNamesDropOnlyTheClassMarks) {
  struct Case {
    const char* name;
    const char* shortName;
  } cases[] = {
      {"CCircleProgressUI", "CircleProgress"},
      {"CCorvaneUSBDevice", "CorvaneUSBDevice"},
      {"CheckBox", "CheckBox"},  // a tag that happens to start with C stays whole
      {"ColorPalette", "ColorPalette"},
      {"Button", "Button"},
      {"UI", "UI"},
  };
  for (const Case& c : cases) EXPECT_EQ(CControlFactory::ShortName(c.name), c.shortName) << c.name;

  CControlFactory& factory = CControlFactory::GetInstance();
  factory.RegistControl("CCPUGaugeUI", [] { return new GaugeUI; });
  for (const char* tag : {"CPUGauge", "cpugauge", "CCPUGaugeUI"}) {
    std::unique_ptr<CControlUI> control(factory.CreateControl(tag));
    EXPECT_NE(control, nullptr) << tag;
  }
  EXPECT_EQ(factory.CreateControl("NoSuchControl"), nullptr);
  factory.RegistControl("", [] { return new GaugeUI; });  // ignored, no crash
  factory.RegistControl("Empty", {});
  EXPECT_EQ(factory.CreateControl("Empty"), nullptr);
}

TEST_F(BuilderTest, BrokenLayoutsAreReportedWithFileAndLine) {
  struct Case {
    const char* file;
    const char* debugPart;
    bool builds;
  } cases[] = {
      {"XML/missing.xml", "XML/missing.xml: cannot open layout", false},
      {"XML/bad_syntax.xml", "XML/bad_syntax.xml:5:", false},
      {"XML/no_root.xml", "XML/no_root.xml:2: no root control", false},
      // A file that includes itself stops at the nesting limit.
      {"XML/self_include.xml", "layouts nested too deep", true},
      {"", "cannot open layout", false},
  };
  for (const Case& c : cases) {
    DebugCapture debug;
    CPaintManagerUI manager;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create(c.file, &manager, Callback()));
    EXPECT_EQ(root != nullptr, c.builds) << c.file;
    EXPECT_TRUE(debug.Has(c.debugPart)) << c.file << ": " << debug.Lines().join("\n").toStdString();
    EXPECT_TRUE(builder.GetLastError().contains(c.debugPart))
        << builder.GetLastError().toStdString();
  }
}

TEST_F(BuilderTest, ChildrenOfAPlainControlAreDroppedAndIncludeCountIsCapped) {
  DebugCapture debug;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.CreateFromText(
      R"(<VerticalLayout>
           <Control name="leaf"><Control name="nested"/></Control>
           <HorizontalLayout name="many"><Include source="XML/row.xml" count="2000000000"/></HorizontalLayout>
         </VerticalLayout>)",
      "inline", &pm, Callback()));
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root.get());
  EXPECT_NE(pm.FindControl("leaf"), nullptr);
  EXPECT_EQ(pm.FindControl("nested"), nullptr);
  EXPECT_TRUE(debug.Has("inline:2: children of <Control> ignored"));
  auto* many = qobject_cast<CContainerUI*>(pm.FindControl("many"));
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->GetCount(), CDialogBuilder::kMaxIncludeCount);
  EXPECT_TRUE(debug.Has("capped"));
}

TEST_F(BuilderTest, ResourceIdsOfResXmlNameLayouts) {
  ASSERT_TRUE(CResourceManager::GetInstance().LoadResource("res.xml"));
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.Create("XML_TEST_CHILD", &pm, Callback()));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "child_root");
}

TEST_F(BuilderTest, ParentContainerReceivesTheRoot) {
  auto* host = new CVerticalLayoutUI;
  host->SetManager(&pm);
  pm.AttachDialog(host);
  CDialogBuilder builder;
  CControlUI* sub = builder.Create("XML/child.xml", &pm, Callback(), host);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(host->GetItemAt(0), sub);
  EXPECT_EQ(pm.FindControl("child_leaf")->GetManager(), &pm);
  delete host;
}

}  // namespace
}  // namespace orvik::ui
