#include "ui/framework/resource_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "ui/framework/containers.h"
#include "ui/framework/dialog_builder.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

class ResourceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetResources(); }
  void TearDown() override { rm.Release(); }
  CResourceManager& rm = CResourceManager::GetInstance();
};

TEST_F(ResourceManagerTest, TextsByIdWithTheQueryAndTheIdAsLastResort) {
  ASSERT_TRUE(rm.LoadLanguage("lang_a.xml"));
  EXPECT_EQ(rm.GetText("greeting"), "Hello");
  EXPECT_EQ(rm.GetText("two_lines"), "first\nsecond");
  EXPECT_EQ(rm.GetText("not_translated"), "not_translated");
  EXPECT_EQ(rm.GetText(""), "");

  rm.SetTextQueryInterface([](const QString& id) {
    if (id == "greeting") return QString("query greeting");
    return id == "asked" ? QString("answered") : QString();
  });
  EXPECT_EQ(rm.GetText("asked"), "answered");
  EXPECT_EQ(rm.GetText("greeting"), "Hello");  // the language file comes first
  EXPECT_EQ(rm.GetText("still_missing"), "still_missing");

  rm.SetLanguage("A");
  EXPECT_EQ(rm.GetLanguage(), "A");
}

TEST_F(ResourceManagerTest, ANewLanguageReplacesTheOldAndABrokenOneChangesNothing) {
  ASSERT_TRUE(rm.LoadLanguage("lang_a.xml"));
  for (const char* bad : {"lang_broken.xml", "no_such_language.xml", "", "res.xml"}) {
    test::DebugCapture debug;
    EXPECT_FALSE(rm.LoadLanguage(bad)) << bad;
    EXPECT_EQ(rm.GetText("greeting"), "Hello") << bad;
    EXPECT_FALSE(debug.Lines().isEmpty()) << bad;
  }
  ASSERT_TRUE(rm.LoadLanguage(test::DataDir() + "lang_b.xml"));  // absolute path
  EXPECT_EQ(rm.GetText("greeting"), "Hallo");
  // Nothing of the previous language lingers.
  EXPECT_EQ(rm.GetText("only_in_a"), "only_in_a");
}

TEST_F(ResourceManagerTest, ReloadTextUpdatesEveryLiveControlWithAnId) {
  ASSERT_TRUE(rm.LoadLanguage("lang_a.xml"));
  CPaintManagerUI windowOne;
  CPaintManagerUI windowTwo;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> one(builder.CreateFromText(
      R"(<VerticalLayout>
           <Control name="by_id" textid="greeting" tooltipid="tip"/>
           <Control name="literal" text="Literal" tooltip="Literal tip"/>
           <Control name="taken_over" textid="greeting"/>
           <Control name="missing" textid="no_such_text"/>
         </VerticalLayout>)",
      "inline", &windowOne));
  ASSERT_NE(one, nullptr);
  windowOne.AttachDialog(one.get());
  auto other = std::make_unique<CControlUI>();
  windowTwo.AttachDialog(other.get());
  other->SetTextId("greeting");
  auto doomed = std::make_unique<CControlUI>();
  doomed->SetTextId("greeting");

  CControlUI* byId = windowOne.FindControl("by_id");
  EXPECT_EQ(byId->GetText(), "Hello");
  EXPECT_EQ(byId->toolTip(), "Tip A");
  EXPECT_EQ(windowOne.FindControl("missing")->GetText(), "no_such_text");
  // Text the program sets itself is not overwritten by a reload.
  CControlUI* takenOver = windowOne.FindControl("taken_over");
  takenOver->SetText("Set by the program");
  EXPECT_TRUE(takenOver->GetTextId().isEmpty());
  doomed.reset();  // a deleted control is not reloaded

  ASSERT_TRUE(rm.LoadLanguage("lang_b.xml"));
  rm.ReloadText();
  EXPECT_EQ(byId->GetText(), "Hallo");
  EXPECT_EQ(byId->toolTip(), "Tip B");
  EXPECT_EQ(byId->GetTextId(), "greeting");
  EXPECT_EQ(other->GetText(), "Hallo");
  EXPECT_EQ(windowOne.FindControl("literal")->GetText(), "Literal");
  EXPECT_EQ(windowOne.FindControl("literal")->toolTip(), "Literal tip");
  EXPECT_EQ(takenOver->GetText(), "Set by the program");
}

TEST(FormatTextTest, OnlyTheFirstPercentDIsReplaced) {
  struct Case {
    const char* text;
    int64_t number;
    const char* expected;
  } cases[] = {
      {"%d devices", 3, "3 devices"},
      {"%s got %d", 2, "%s got 2"},
      {"%d of %d", 1, "1 of %d"},
      {"100%% %d", 5, "100%% 5"},
      {"%%d %d", 7, "%%d 7"},  // an escaped percent is not the placeholder
      {"%n%d", 4, "%n4"},
      {"%ld %d", 8, "%ld 8"},
      {"trailing %", 1, "trailing %"},
      {"%", 1, "%"},
      {"no number", 9, "no number"},
      {"%d", -12, "-12"},
      {"%d", 9007199254740993LL, "9007199254740993"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumberText(QString::fromUtf8(c.text), c.number), QString::fromUtf8(c.expected))
        << c.text;
  }
}

TEST_F(ResourceManagerTest, FormatTextUsesTheLanguageText) {
  ASSERT_TRUE(rm.LoadLanguage("lang_a.xml"));
  rm.SetTextQueryInterface([](const QString& id) {
    return id == "count" ? QString("%s: %d macros failed") : QString();
  });
  EXPECT_EQ(rm.FormatText("count", 16), "%s: 16 macros failed");
  EXPECT_EQ(rm.FormatText("greeting", 16), "Hello");
}

TEST_F(ResourceManagerTest, ResourceIdsMapToPathsAndABrokenFileKeepsThem) {
  ASSERT_TRUE(rm.LoadResource("res.xml"));
  EXPECT_EQ(rm.GetResourcePathOf("XML_TEST_WINDOW"), "XML/window.xml");
  EXPECT_EQ(rm.ResolveResource("XML_TEST_WINDOW"), "XML/window.xml");
  EXPECT_EQ(rm.ResolveResource("XML/other.xml"), "XML/other.xml");
  EXPECT_FALSE(rm.LoadResource("lang_a.xml"));  // not a <Res> file
  EXPECT_FALSE(rm.LoadResource("missing_res.xml"));
  EXPECT_EQ(rm.GetResourcePathOf("XML_TEST_WINDOW"), "XML/window.xml");
  rm.Release();
  EXPECT_TRUE(rm.GetResourcePathOf("XML_TEST_WINDOW").isEmpty());
}

}  // namespace
}  // namespace orvik::ui
