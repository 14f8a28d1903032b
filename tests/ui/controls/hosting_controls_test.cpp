// The macro editor's step rows, the cloud share row, the window host and
// the chart view.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <memory>

#include "controls_test_window.h"
#include "ui/controls/list_items.h"
#include "ui/controls/wnd_host.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"

namespace orvik::ui {
namespace {

using test::ControlsWindow;

constexpr const char* kStepsXml = R"(
<VerticalLayout>
  <List name="steps" itemheight="30">
    <ComboEditContainerElement name="row0" normalimage="missing.png"/>
    <ComboEditContainerElement name="row1"/>
    <ComboEditContainerElement name="row2"/>
  </List>
</VerticalLayout>)";

TEST(ComboEditContainerElementTest, RowIsBuiltFromItsItemLayout) {
  ControlsWindow w(QString::fromLatin1(kStepsXml), {300, 200}, QStringLiteral(ORVIK_SKIN_DIR));
  auto* row = w.Find<CComboEditContainerElementUI>("row1");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->GetText1(), nullptr);
  ASSERT_NE(row->GetText2(), nullptr);
  ASSERT_NE(row->GetDelayEdit(), nullptr);
  // Each row has its own children.
  EXPECT_NE(row->GetDelayEdit(), w.Find<CComboEditContainerElementUI>("row0")->GetDelayEdit());
}

TEST(ComboEditContainerElementTest, CtrlTogglesRowsAndAPlainPressSelectsOneAlone) {
  ControlsWindow w(QString::fromLatin1(kStepsXml), {300, 200}, QStringLiteral(ORVIK_SKIN_DIR));
  auto* row0 = w.Find<CComboEditContainerElementUI>("row0");
  auto* row1 = w.Find<CComboEditContainerElementUI>("row1");
  auto* row2 = w.Find<CComboEditContainerElementUI>("row2");
  ASSERT_TRUE(row0 && row1 && row2);
  const QPoint onText(20, 15);  // on "text1", clear of the delay edit

  QTest::mouseClick(row0, Qt::LeftButton, {}, onText);
  QTest::mouseClick(row2, Qt::LeftButton, Qt::ControlModifier, onText);
  EXPECT_TRUE(row0->IsSelected());
  EXPECT_TRUE(row2->IsSelected());
  QTest::mouseClick(row0, Qt::LeftButton, Qt::ControlModifier, onText);
  EXPECT_FALSE(row0->IsSelected());
  EXPECT_TRUE(row2->IsSelected());

  w.notes.clear();
  QTest::mouseClick(row1, Qt::LeftButton, {}, onText);
  EXPECT_FALSE(row0->IsSelected());
  EXPECT_TRUE(row1->IsSelected());
  EXPECT_FALSE(row2->IsSelected());
  EXPECT_TRUE(w.notes.contains(QStringLiteral("itemclick:row1")));
}

TEST(ComboEditContainerElementTest, EnterOnTheRowActivatesItAndReportsReturn) {
  ControlsWindow w(QString::fromLatin1(kStepsXml), {300, 200}, QStringLiteral(ORVIK_SKIN_DIR));
  auto* row = w.Find<CComboEditContainerElementUI>("row1");
  ASSERT_NE(row, nullptr);
  QTest::keyClick(row, Qt::Key_Return);
  EXPECT_TRUE(w.notes.contains(QStringLiteral("return:row1")));
  EXPECT_TRUE(w.notes.contains(QStringLiteral("itemactivate:row1")));
}

TEST(CloudShareListItemTest, FrameShowsWhileHotAndNotSelected) {
  ControlsWindow w(QStringLiteral(R"(
<VerticalLayout>
  <List name="shares" itemheight="30" itembkcolor="#FF202020" itemhotbkcolor="#FF202020"
      itemselectedbkcolor="#FF202020">
    <CCloudShareListItemUI name="share" bordercolor="#FFFF0000"/>
  </List>
</VerticalLayout>)"));
  auto* share = w.Find<CCloudShareListItemUI>("share");
  ASSERT_NE(share, nullptr);
  const QColor frame(255, 0, 0);
  const struct {
    bool hot, selected, framed;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hot " << c.hot << " selected " << c.selected);
    share->SetHotState(c.hot);
    share->SetSelectedState(c.selected);
    EXPECT_EQ(share->grab().toImage().pixelColor(0, 10) == frame, c.framed);
  }
}

TEST(WndUITest, HostedWindowFollowsTheControl) {
  ControlsWindow w(QStringLiteral(R"(
<VerticalLayout>
  <Control height="40"/>
  <Wnd name="host" height="60" padding="30,0,0,0"/>
</VerticalLayout>)"));
  auto* host = w.Find<CWndUI>("host");
  ASSERT_NE(host, nullptr);
  // One window inside the paint window, one on its own.
  auto* inner = new QWidget(&w.host);
  auto outer = std::make_unique<QWidget>();
  for (QWidget* hosted : {inner, outer.get()}) {
    SCOPED_TRACE(hosted == inner ? "child" : "top level");
    ASSERT_TRUE(host->Attach(hosted));
    EXPECT_TRUE(hosted->isVisible());
    EXPECT_EQ(hosted->size(), host->size());
    EXPECT_EQ(hosted->isWindow() ? hosted->geometry().topLeft() : hosted->mapToGlobal(QPoint(0, 0)),
              host->mapToGlobal(QPoint(0, 0)));
    host->SetVisible(false);
    EXPECT_FALSE(hosted->isVisible());
    host->SetVisible(true);
    EXPECT_TRUE(hosted->isVisible());
    EXPECT_EQ(host->Detach(), hosted);
  }
  EXPECT_FALSE(host->Attach(nullptr));
  EXPECT_FALSE(host->Attach(&w.host));  // its own window cannot be hosted
}

TEST(ChartViewTest, BarsScaleToTheLargestValue) {
  ControlsWindow w(QStringLiteral(R"(
<HorizontalLayout>
  <ChartView name="chart" width="100" height="100" bkcolor="#FF000000" showtext="false"/>
</HorizontalLayout>)"));
  auto* chart = w.Find<CChartViewUI>("chart");
  ASSERT_NE(chart, nullptr);
  const QColor bar = chart->palette().color(QPalette::Highlight);
  chart->AddItem(QStringLiteral("a"), 10);
  chart->AddItem(QStringLiteral("b"), 5);
  chart->AddItem(QStringLiteral("c"), -3);  // counts as nothing
  const QImage img = chart->grab().toImage();
  // Slots of 33 pixels; the tallest bar fills the height, the half one half.
  EXPECT_EQ(img.pixelColor(16, 10), bar);
  EXPECT_NE(img.pixelColor(49, 40), bar);
  EXPECT_EQ(img.pixelColor(49, 60), bar);
  EXPECT_NE(img.pixelColor(82, 95), bar);

  // All values zero, or a pie of them: drawn without a fault.
  chart->RemoveAllItems();
  chart->AddItem(QStringLiteral("z"), 0);
  (void)chart->grab();
  chart->SetAttribute(QStringLiteral("view"), QStringLiteral("pie"));
  EXPECT_EQ(chart->GetView(), CChartViewUI::View::Pie);
  (void)chart->grab();
}

}  // namespace
}  // namespace orvik::ui
