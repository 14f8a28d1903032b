// The progress ring, the pulsing macro button, the picture buttons and the
// registration of the program's controls with the layout builder.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "controls_test_window.h"
#include "ui/controls/circle_progress.h"
#include "ui/controls/device_key_button.h"
#include "ui/controls/hand_img_button.h"
#include "ui/controls/redio_macro_button.h"
#include "ui/controls/register_controls.h"
#include "ui/controls/select_panel.h"
#include "ui/framework/control_factory.h"

namespace orvik::ui {
namespace {

using test::ControlsWindow;

TEST(RegisterProgramControlsTest, EveryLayoutTagBuildsItsClass) {
  const struct {
    const char* tag;
    const char* className;
  } cases[] = {
      {"CircleProgress", "CircleProgress"},     {"SelectPanel", "SelectPanel"},
      {"DeviceKeyButton", "DeviceKeyButton"},   {"HandImgButton", "HandImgButton"},
      {"HandImgSelectButton", "HandImgSelectButton"}, {"RedioMacroButton", "RedioMacroButton"},
      {"ComboEditContainerElement", "ComboEditContainerElement"},
      {"CChartViewUI", "ChartView"},            {"CWndUI", "Wnd"},
      {"CCloudShareListItemUI", "CloudShareListItemUI"},
      {"devicekeybutton", "DeviceKeyButton"},   {"CDeviceKeyButtonUI", "DeviceKeyButton"},
  };
  RegisterProgramControls();
  RegisterProgramControls();  // a second call changes nothing
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    CControlUI* control = CControlFactory::GetInstance().CreateProgramControl(QString::fromLatin1(c.tag));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetClass(), QString::fromLatin1(c.className));
    delete control;
  }
}

TEST(CircleProgressTest, SweepFollowsTheValueWithinTheRange) {
  const struct {
    int value, minimum, maximum;
    double sweep;
  } cases[] = {
      {25, 0, 100, 90.0},  {0, 0, 100, 0.0},    {100, 0, 100, 360.0},
      {75, 50, 150, 90.0},  // the minimum is taken off the value
      {-20, -40, 40, 90.0}, {5, 5, 5, 0.0},     // equal bounds: no division by zero
      {7, 9, 3, 0.0},       {500, 0, 100, 360.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " in " << c.minimum << ".." << c.maximum);
    EXPECT_DOUBLE_EQ(CCircleProgressUI::SweepDegrees(c.value, c.minimum, c.maximum), c.sweep);
  }
}

// A 100 x 100 ring, blue behind, red ahead: at 25 % the red quarter runs
// clockwise from six to nine o'clock.
TEST(CircleProgressTest, QuarterRingStartsAtTheBottomAndRunsClockwise) {
  ControlsWindow w(QStringLiteral(R"(
<HorizontalLayout>
  <CircleProgress name="ring" width="100" height="100" bkcolor="#FF0000FF" forecolor="#FFFF0000"
      min="0" max="100" value="25"/>
</HorizontalLayout>)"));
  auto* ring = w.Find<CCircleProgressUI>("ring");
  ASSERT_NE(ring, nullptr);
  QImage img = ring->grab().toImage();
  const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);
  EXPECT_EQ(img.pixelColor(20, 80), red);    // lower left
  EXPECT_EQ(img.pixelColor(80, 80), blue);   // lower right
  EXPECT_EQ(img.pixelColor(20, 20), blue);   // upper left
  EXPECT_EQ(img.pixelColor(50, 50), white);  // the hole

  // Equal bounds paint an empty ring.
  ring->SetMinValue(40);
  ring->SetMaxValue(40);
  ASSERT_EQ(ring->GetMinValue(), ring->GetMaxValue());
  img = ring->grab().toImage();
  EXPECT_EQ(img.pixelColor(20, 80), blue);
  EXPECT_EQ(img.pixelColor(50, 50), white);
}

TEST(RedioMacroButtonTest, PulseFallsToEightyAndRisesBackToFull) {
  CRedioMacroButtonUI button;
  button.SetAttribute(QStringLiteral("redioimage"), QStringLiteral("rec.svg"));
  const int expected[] = {235, 215, 195, 175, 155, 135, 115, 95, 80, 100, 120, 140,
                          160, 180, 200, 220, 240, 255, 235, 215};
  for (int opacity : expected) {
    button.OnPulseTimer();
    ASSERT_EQ(button.GetPulseOpacity(), opacity);
    EXPECT_EQ(button.GetForeImage(), QStringLiteral("res='rec.svg' fade='%1'").arg(opacity));
  }
}

TEST(RedioMacroButtonTest, WithoutAPulseImageNothingMoves) {
  CRedioMacroButtonUI button;
  button.SetForeImage(QStringLiteral("still.svg"));
  button.OnPulseTimer();
  EXPECT_EQ(button.GetPulseOpacity(), 255);
  EXPECT_EQ(button.GetForeImage(), QStringLiteral("still.svg"));
}

TEST(RedioMacroButtonTest, TimerPulsesOnlyWhilePulsing) {
  CRedioMacroButtonUI button;
  button.SetPulseImage(QStringLiteral("rec.svg"));
  button.SetPulsing(true);
  ASSERT_TRUE(test::WaitUntil([&] { return button.GetPulseOpacity() <= 215; }));
  button.SetPulsing(false);
  const int stopped = button.GetPulseOpacity();
  test::Pump(3 * CRedioMacroButtonUI::kPulseIntervalMs);
  EXPECT_EQ(button.GetPulseOpacity(), stopped);
}

constexpr const char* kHandXml = R"(
<HorizontalLayout>
  <HandImgButton name="pic" width="100" height="80" handimage="small.svg"
      deletenormalimage="mark.svg" deletehotimage="light.svg"/>
  <HandImgSelectButton name="pan" width="50" height="50" handimage="wide.svg"/>
  <HandImgSelectButton name="whole" width="50" height="50" handimage="small.svg"/>
</HorizontalLayout>)";

TEST(HandImgButtonTest, ReleaseInTheDeleteBoxDeletesOnlyWhenItIsOffered) {
  ControlsWindow w(QString::fromLatin1(kHandXml));
  auto* pic = w.Find<CHandImgButtonUI>("pic");
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(pic->DeleteBox(), QRect(70, 51, 20, 20));
  const QPoint inBox(80, 60), elsewhere(20, 20), outside(150, 20);
  const struct {
    bool hideDelete;
    QPoint press, release;
    const char* note;  // nullptr: nothing
  } cases[] = {
      {false, inBox, inBox, "click_handdelete:pic"},
      {true, inBox, inBox, "click:pic"},
      {false, elsewhere, elsewhere, "click:pic"},
      {false, elsewhere, outside, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hide " << c.hideDelete << " at " << c.release.x());
    pic->SetHideDelete(c.hideDelete);
    w.notes.clear();
    QTest::mousePress(pic, Qt::LeftButton, {}, c.press);
    QTest::mouseMove(pic, c.release);
    QTest::mouseRelease(pic, Qt::LeftButton, {}, c.release);
    QStringList clicks;
    for (const QString& n : w.notes) {
      if (n.startsWith(QLatin1String("click"))) clicks << n;
    }
    EXPECT_EQ(clicks, c.note ? QStringList{QString::fromLatin1(c.note)} : QStringList{});
    EXPECT_FALSE(pic->IsPushed());
  }
}

TEST(HandImgButtonTest, DeleteImageFollowsThePointer) {
  ControlsWindow w(QString::fromLatin1(kHandXml));
  auto* pic = w.Find<CHandImgButtonUI>("pic");
  ASSERT_NE(pic, nullptr);
  QTest::mouseMove(pic, QPoint(80, 60));
  EXPECT_EQ(pic->GetDeleteImageInUse(), QStringLiteral("light.svg"));
  QTest::mouseMove(pic, QPoint(20, 20));
  EXPECT_EQ(pic->GetDeleteImageInUse(), QStringLiteral("mark.svg"));
}

TEST(HandImgSelectButtonTest, DragPansThePictureWithinItsEdges) {
  ControlsWindow w(QString::fromLatin1(kHandXml));
  auto* pan = w.Find<CHandImgSelectButtonUI>("pan");
  auto* whole = w.Find<CHandImgSelectButtonUI>("whole");
  ASSERT_TRUE(pan && whole);
  EXPECT_EQ(pan->GetImageSize(), QSize(200, 100));
  EXPECT_EQ(pan->GetSourceRect(), QRect(0, 0, 50, 50));
  EXPECT_EQ(pan->GetImageInUse(), QStringLiteral("file='wide.svg' source='0,0,50,50'"));
  // A picture that fits is shown whole.
  EXPECT_EQ(whole->GetImageInUse(), QStringLiteral("small.svg"));

  // Each step starts at the middle and moves the pointer by (dx, dy); the
  // picture moves the other way and stops at its edges.
  const struct {
    int dx, dy;
    QRect source;
  } steps[] = {
      {-30, -10, QRect(30, 10, 50, 50)},
      {-40, -40, QRect(70, 50, 50, 50)},   // the bottom edge reached at 50
      {-200, 0, QRect(150, 50, 50, 50)},   // the right edge reached at 150
      {400, 400, QRect(0, 0, 50, 50)},     // back to the top left, not beyond
  };
  const QPoint middle(25, 25);
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.dx << "," << s.dy);
    QTest::mousePress(pan, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(pan->IsDragging());
    QTest::mouseMove(pan, middle + QPoint(s.dx, s.dy));
    QTest::mouseRelease(pan, Qt::LeftButton, {}, middle + QPoint(s.dx, s.dy));
    EXPECT_FALSE(pan->IsDragging());
    EXPECT_EQ(pan->GetSourceRect(), s.source);
  }
  EXPECT_EQ(pan->GetImageInUse(), QStringLiteral("file='wide.svg' source='0,0,50,50'"));
}

}  // namespace
}  // namespace orvik::ui
