// The device pages' key buttons and the panel in which the user drags a
// selection over them, driven with real mouse events and checked on the
// rendered pixels.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "controls_test_window.h"
#include "ui/controls/device_key_button.h"
#include "ui/controls/select_panel.h"

namespace orvik::ui {
namespace {

using test::ControlsWindow;

// key_a lies at 90..110 x 60..70 and key_b at 0..30 x 0..30 (right and
// bottom edges exclusive); "plain" is a button that is not a key.
constexpr const char* kPanelXml = R"(
<VerticalLayout>
  <SelectPanel name="panel" bkcolor="#FF101010" height="150" sepheight="10">
    <DeviceKeyButton name="key_a" float="true" pos="90,60,110,70"/>
    <DeviceKeyButton name="key_b" float="true" pos="0,0,30,30"/>
    <Button name="plain" float="true" pos="200,100,220,120"/>
  </SelectPanel>
</VerticalLayout>)";

void Drag(QWidget* panel, QPoint from, QPoint to) {
  QTest::mousePress(panel, Qt::LeftButton, {}, from);
  QTest::mouseMove(panel, to);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
}

struct DragCase {
  const char* what;
  QPoint from;
  QPoint to;
  QRect selection;  // left, top, right, bottom as a QRect from corners
  int markA;
  int markB;
};

TEST(SelectPanelTest, DragMarksTheKeysItsRectangleCovers) {
  const DragCase cases[] = {
      {"up and left", {100, 50}, {40, 80}, QRect(QPoint(40, 50), QPoint(100, 80)), 1, 0},
      {"down and right", {40, 80}, {100, 50}, QRect(QPoint(40, 50), QPoint(100, 80)), 1, 0},
      {"over both", {5, 130}, {180, 5}, QRect(QPoint(5, 5), QPoint(180, 130)), 1, 1},
      {"ends on key_a's left edge", {60, 40}, {90, 90}, QRect(QPoint(60, 40), QPoint(90, 90)), 0, 0},
      {"clips key_b's corner", {150, 20}, {29, 29}, QRect(QPoint(29, 20), QPoint(150, 29)), 0, 1},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.what);
    ControlsWindow w(QString::fromLatin1(kPanelXml));
    auto* panel = w.Find<CSelectPanelUI>("panel");
    auto* a = w.Find<CDeviceKeyButtonUI>("key_a");
    auto* b = w.Find<CDeviceKeyButtonUI>("key_b");
    ASSERT_TRUE(panel && a && b);
    ASSERT_EQ(a->geometry(), QRect(90, 60, 20, 10));

    Drag(panel, c.from, c.to);
    EXPECT_EQ(QRect(QPoint(panel->SelLeft(), panel->SelTop()), QPoint(panel->SelRight(), panel->SelBottom())),
              c.selection);
    EXPECT_EQ(a->GetSelectionMark(), c.markA);
    EXPECT_EQ(b->GetSelectionMark(), c.markB);
    EXPECT_EQ(w.notes, QStringList{QStringLiteral("click_select_end:panel")});
    EXPECT_FALSE(panel->IsPressed());
    EXPECT_FALSE(panel->IsDragging());
  }
}

TEST(SelectPanelTest, PlainClickKeepsTheMarksAndTheNextDragReplacesThem) {
  ControlsWindow w(QString::fromLatin1(kPanelXml));
  auto* panel = w.Find<CSelectPanelUI>("panel");
  auto* a = w.Find<CDeviceKeyButtonUI>("key_a");
  auto* b = w.Find<CDeviceKeyButtonUI>("key_b");
  ASSERT_TRUE(panel && a && b);

  Drag(panel, {100, 50}, {40, 80});
  ASSERT_EQ(a->GetSelectionMark(), 1);
  w.notes.clear();

  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(150, 120));
  EXPECT_EQ(a->GetSelectionMark(), 1);
  EXPECT_EQ(b->GetSelectionMark(), 0);
  EXPECT_TRUE(w.notes.isEmpty());
  EXPECT_FALSE(panel->IsPressed());

  // A key left out of the next drag loses its mark.
  Drag(panel, {50, 5}, {10, 20});
  EXPECT_EQ(a->GetSelectionMark(), 0);
  EXPECT_EQ(b->GetSelectionMark(), 1);
}

TEST(SelectPanelTest, SeparatorDragResizesThePanelAndSelectsNothing) {
  ControlsWindow w(QString::fromLatin1(kPanelXml));
  auto* panel = w.Find<CSelectPanelUI>("panel");
  auto* a = w.Find<CDeviceKeyButtonUI>("key_a");
  ASSERT_TRUE(panel && a);
  Drag(panel, {100, 50}, {40, 80});
  ASSERT_EQ(a->GetSelectionMark(), 1);
  w.notes.clear();

  // The band is the bottom 10 pixels of the 150-pixel panel. The pointer
  // then crosses the whole panel, which as a selection would cover no key.
  Drag(panel, {150, 145}, {150, 175});
  EXPECT_EQ(panel->GetFixedHeight(), 180);
  EXPECT_EQ(a->GetSelectionMark(), 1);
  EXPECT_TRUE(w.notes.isEmpty());
  EXPECT_FALSE(panel->IsPressed());
  EXPECT_FALSE(panel->IsDragging());
}

TEST(SelectPanelTest, RubberBandShowsOnlyWhileDragging) {
  ControlsWindow w(QString::fromLatin1(kPanelXml));
  auto* panel = w.Find<CSelectPanelUI>("panel");
  ASSERT_NE(panel, nullptr);
  // In the band: clear of every key, and on key_a (drawn by the keys'
  // painter, which the band lies over).
  for (const QPoint inside : {QPoint(60, 100), QPoint(100, 65)}) {
    SCOPED_TRACE(inside.x());
    const QColor before = panel->grab().toImage().pixelColor(inside);
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(40, 50));
    QTest::mouseMove(panel, QPoint(120, 130));
    EXPECT_NE(panel->grab().toImage().pixelColor(inside), before);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(120, 130));
    EXPECT_EQ(panel->grab().toImage().pixelColor(inside), before);
  }
  EXPECT_EQ(panel->grab().toImage().pixelColor(QPoint(60, 100)), QColor(0x10, 0x10, 0x10));
}

// Two 60 x 40 keys on a dark cap: one without a light image (it glows from
// its middle), one whose light image is a rectangle at 15..45 x 10..30 and
// whose assignment mark fills 0..10 x 0..10.
constexpr const char* kKeysXml = R"(
<HorizontalLayout bkcolor="#FF202020">
  <DeviceKeyButton name="glow" width="60" height="40" bkcolor="#FF202020"/>
  <DeviceKeyButton name="shaped" width="60" height="40" bkcolor="#FF202020"
      lightimage="light.svg" keysetimage="file='mark.svg' dest='0,0,10,10'"/>
</HorizontalLayout>)";

QColor PixelAt(CDeviceKeyButtonUI* key, QPoint p) {
  return key->grab().toImage().pixelColor(p);
}

bool IsRed(const QColor& c) {
  return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

TEST(DeviceKeyButtonTest, LitRedShowsRedWhereTheLightIsAndUnlitShowsNone) {
  ControlsWindow w(QString::fromLatin1(kKeysXml));
  auto* glow = w.Find<CDeviceKeyButtonUI>("glow");
  auto* shaped = w.Find<CDeviceKeyButtonUI>("shaped");
  ASSERT_TRUE(glow && shaped);
  const QPoint middle(30, 20);
  const QPoint outsideShape(50, 35);

  for (CDeviceKeyButtonUI* key : {glow, shaped}) {
    SCOPED_TRACE(key->GetName().toStdString());
    const QColor unlit = PixelAt(key, middle);  // the cap, as the key's state draws it
    EXPECT_FALSE(IsRed(unlit));
    key->SetLight(0x0000FF, 255, true);
    EXPECT_TRUE(IsRed(PixelAt(key, middle))) << PixelAt(key, middle).name().toStdString();
    key->SetLight(0x0000FF, 255, false);
    EXPECT_EQ(PixelAt(key, middle), unlit);
  }
  // The light image's shape bounds the light.
  const QColor beside = PixelAt(shaped, outsideShape);
  shaped->SetLight(0x0000FF, 255, true);
  EXPECT_EQ(PixelAt(shaped, outsideShape), beside);
}

TEST(DeviceKeyButtonTest, ColourBytesAndLevelReachThePixels) {
  ControlsWindow w(QString::fromLatin1(kKeysXml));
  auto* key = w.Find<CDeviceKeyButtonUI>("shaped");
  ASSERT_NE(key, nullptr);
  const QPoint middle(30, 20);
  key->SetLight(0, 0, false);
  const QColor unlit = PixelAt(key, middle);
  struct Case {
    uint32_t colour;
    uint32_t level;
    QColor led;  // the LED colour the pixel moves towards
    double share;  // how far it gets there
  };
  const Case cases[] = {
      {0x0000FF, 255, QColor(255, 0, 0), 1.0},    // red in the low byte
      {0x00FF00, 255, QColor(0, 255, 0), 1.0},    // green in the next
      {0xFF0000, 255, QColor(0, 0, 255), 1.0},    // blue in the third
      {0x0000FF, 0, QColor(255, 0, 0), 0.0},      // level 0: the LED is off
      {0x0000FF, 128, QColor(255, 0, 0), 128 / 255.0},
      {0x0000FF, 1000, QColor(255, 0, 0), 1.0},   // beyond 255 counts as 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.colour << " level " << std::dec << c.level);
    key->SetLight(c.colour, c.level, true);
    const QColor got = PixelAt(key, middle);
    auto mix = [&](int from, int to) { return from + (to - from) * c.share; };
    EXPECT_NEAR(got.red(), mix(unlit.red(), c.led.red()), 3);
    EXPECT_NEAR(got.green(), mix(unlit.green(), c.led.green()), 3);
    EXPECT_NEAR(got.blue(), mix(unlit.blue(), c.led.blue()), 3);
  }
}

TEST(DeviceKeyButtonTest, AssignmentMarkShowsOnlyWhenNotHidden) {
  ControlsWindow w(QString::fromLatin1(kKeysXml));
  auto* key = w.Find<CDeviceKeyButtonUI>("shaped");
  ASSERT_NE(key, nullptr);
  const QPoint inMark(5, 5);
  EXPECT_TRUE(key->IsKeySetHidden());
  const QColor cap = PixelAt(key, inMark);
  EXPECT_NE(cap, QColor(0, 255, 0));
  key->SetKeySetHidden(false);
  EXPECT_EQ(PixelAt(key, inMark), QColor(0, 255, 0));
  key->SetKeySetHidden(true);
  EXPECT_EQ(PixelAt(key, inMark), cap);
}

TEST(DeviceKeyButtonTest, DoubleClickReportsAndHoldsTheKey) {
  ControlsWindow w(QString::fromLatin1(kKeysXml));
  auto* key = w.Find<CDeviceKeyButtonUI>("glow");
  ASSERT_NE(key, nullptr);
  QTest::mouseDClick(key, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_TRUE(w.notes.contains(QStringLiteral("dbclick:glow")));
  EXPECT_TRUE(key->IsPushed());
}

// Two keys on a panel of a plain colour, as the window paints them.
constexpr const char* kPaintedXml = R"(
<VerticalLayout>
  <SelectPanel name="panel" bkcolor="#FF101010" height="150">
    <DeviceKeyButton name="key_a" float="true" pos="10,10,70,50" bkcolor="#FF202020"
        hotbkcolor="#FF282838" pushedbkcolor="#FF303030" bordercolor="#FF404040" bordersize="1" borderround="5,5"
        lightimage="light.svg" keysetimage="file='mark.svg' dest='0,0,10,10'" text="A"/>
    <DeviceKeyButton name="key_b" float="true" pos="80,10,140,50" bkcolor="#FF202020"
        lightimage="light.svg"/>
  </SelectPanel>
</VerticalLayout>)";

// What the window shows (its backing store, painted the way the window
// paints), after the repaints waiting.
QImage OnScreen(QWidget& window) {
  test::Pump(20);
  return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The key as it draws itself alone.
QImage Alone(CDeviceKeyButtonUI* key) {
  return key->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult Same(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height()
                                         << ", wanted " << want.width() << "x" << want.height();
  }
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      if (got.pixel(x, y) != want.pixel(x, y)) {
        return ::testing::AssertionFailure()
               << "at " << x << "," << y << ": " << got.pixelColor(x, y).name().toStdString()
               << ", wanted " << want.pixelColor(x, y).name().toStdString();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

QRect OnWindow(QWidget* widget) {
  return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

TEST(KeysOnScreenTest, TheWindowShowsEveryKeyAsItDrawsItself) {
  ControlsWindow w(QString::fromLatin1(kPaintedXml));
  auto* a = w.Find<CDeviceKeyButtonUI>("key_a");
  auto* b = w.Find<CDeviceKeyButtonUI>("key_b");
  ASSERT_TRUE(a && b);
  (void)OnScreen(w.host);
  // On a plain panel the keys are drawn by the panel's painter over them.
  ASSERT_NE(a->GetPaintOwner(), nullptr);
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"as built", [] {}},
      {"lit red", [&] { a->SetLight(0x0000FF, 255, true); }},
      {"lit at half level", [&] { b->SetLight(0x00FF00, 128, true); }},
      {"lit again, repainted apart", [&] {
         a->SetLight(0xFF0000, 255, true, false);
         a->Invalidate();
       }},
      {"light hidden", [&] { a->SetLight(0xFF0000, 255, false); }},
      {"border colour", [&] { a->SetBorderColor(0xFF2C6BED); }},
      {"assignment mark", [&] { a->SetKeySetHidden(false); }},
      {"caption", [&] { a->SetText(QStringLiteral("Caps")); }},
      {"under the pointer", [&] {
         QEnterEvent enter(QPointF(30, 20), QPointF(30, 20), a->mapToGlobal(QPointF(30, 20)));
         QApplication::sendEvent(a, &enter);
       }},
      {"pointer gone", [&] {
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(a, &leave);
       }},
      {"pushed", [&] { QTest::mousePress(a, Qt::LeftButton, {}, QPoint(30, 20)); }},
      {"disabled", [&] { b->SetEnabled(false); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const QImage screen = OnScreen(w.host);
    for (CDeviceKeyButtonUI* key : {a, b}) {
      SCOPED_TRACE(key->GetName().toStdString());
      EXPECT_TRUE(Same(screen.copy(OnWindow(key)), Alone(key)));
    }
  }
  EXPECT_TRUE(a->IsPushed());
  QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(30, 20));
}

TEST(KeysOnScreenTest, AKeyThatMovesOrHidesLeavesThePanelBehind) {
  ControlsWindow w(QString::fromLatin1(kPaintedXml));
  auto* panel = w.Find<CSelectPanelUI>("panel");
  auto* a = w.Find<CDeviceKeyButtonUI>("key_a");
  auto* b = w.Find<CDeviceKeyButtonUI>("key_b");
  ASSERT_TRUE(panel && a && b);
  a->SetLight(0x0000FF, 255, true);
  b->SetLight(0x00FF00, 255, true);
  const QColor plain(0x10, 0x10, 0x10);
  const QPoint panelAt = panel->mapTo(&w.host, QPoint(0, 0));
  const QRect oldA = OnWindow(a);
  (void)OnScreen(w.host);

  a->SetAttribute(QStringLiteral("pos"), QStringLiteral("10,60,70,100"));
  b->SetVisible(false);
  QImage screen = OnScreen(w.host);
  ASSERT_EQ(a->geometry(), QRect(10, 60, 60, 40));
  EXPECT_EQ(screen.pixelColor(oldA.center()), plain) << "where key_a was";
  EXPECT_EQ(screen.pixelColor(panelAt + QPoint(110, 30)), plain) << "where key_b was";
  EXPECT_TRUE(Same(screen.copy(OnWindow(a)), Alone(a))) << "where key_a went";

  // The lights go on reaching the moved key.
  a->SetLight(0x00FF00, 255, true);
  screen = OnScreen(w.host);
  EXPECT_TRUE(Same(screen.copy(OnWindow(a)), Alone(a)));
  b->SetVisible(true);
  screen = OnScreen(w.host);
  EXPECT_TRUE(Same(screen.copy(OnWindow(b)), Alone(b)));

  // A removed key is gone from the screen, and the lights of the others
  // still reach it.
  const QRect whereB = OnWindow(b);
  ASSERT_TRUE(panel->Remove(b));
  a->SetLight(0xFF0000, 255, true);
  screen = OnScreen(w.host);
  EXPECT_EQ(screen.pixelColor(whereB.center()), plain) << "where key_b was";
  EXPECT_TRUE(Same(screen.copy(OnWindow(a)), Alone(a)));
}

// Keys of one look share their lit cap while they show one light; each
// still shows its own light when the lights differ, frame after frame.
TEST(KeysOnScreenTest, KeysOfOneLookShowEachItsOwnLight) {
  ControlsWindow w(QString::fromLatin1(R"(
<VerticalLayout>
  <SelectPanel name="panel" bkcolor="#FF101010" height="150">
    <DeviceKeyButton name="key_a" float="true" pos="10,10,70,50" bkcolor="#FF202020" lightimage="light.svg"/>
    <DeviceKeyButton name="key_b" float="true" pos="80,10,140,50" bkcolor="#FF202020" lightimage="light.svg"/>
    <DeviceKeyButton name="key_c" float="true" pos="150,10,210,50" bkcolor="#FF202020" lightimage="light.svg"/>
  </SelectPanel>
</VerticalLayout>)"));
  auto* a = w.Find<CDeviceKeyButtonUI>("key_a");
  auto* b = w.Find<CDeviceKeyButtonUI>("key_b");
  auto* c = w.Find<CDeviceKeyButtonUI>("key_c");
  ASSERT_TRUE(a && b && c);
  struct Frame {
    uint32_t a, b, c;  // colours; level 255
  };
  const Frame frames[] = {
      {0x0000FF, 0x0000FF, 0x0000FF},  // one light on all
      {0x0000FF, 0x00FF00, 0x0000FF},  // the middle key differs
      {0xFF0000, 0x00FF00, 0x0000FF},  // all differ
      {0x00FF00, 0x00FF00, 0x00FF00},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << std::hex << f.a << " " << f.b << " " << f.c);
    a->SetLight(f.a, 255, true);
    b->SetLight(f.b, 255, true);
    c->SetLight(f.c, 255, true);
    const QImage screen = OnScreen(w.host);
    for (auto [key, colour] : {std::pair{a, f.a}, std::pair{b, f.b}, std::pair{c, f.c}}) {
      SCOPED_TRACE(key->GetName().toStdString());
      const QColor led(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                       static_cast<int>((colour >> 16) & 0xFF));
      const QColor got = screen.pixelColor(OnWindow(key).center());
      EXPECT_NEAR(got.red(), led.red(), 3);
      EXPECT_NEAR(got.green(), led.green(), 3);
      EXPECT_NEAR(got.blue(), led.blue(), 3);
      EXPECT_TRUE(Same(screen.copy(OnWindow(key)), Alone(key)));
    }
  }
}

// Panels whose look the keys' painter cannot stand in for: there the keys
// paint themselves, and the window shows the same as on a plain panel.
TEST(KeysOnScreenTest, KeysPaintThemselvesWhereThePanelIsNotPlain) {
  struct Case {
    const char* what;
    const char* xml;
    bool painted;  // the panel's painter draws the keys
  };
  const Case cases[] = {
      {"plain, rounded, keys clear of its corners", R"(
<VerticalLayout>
  <SelectPanel name="panel" bkcolor="#FF101010" borderround="20,20" bordercolor="#FF404040" bordersize="1" height="150">
    <DeviceKeyButton name="key_a" float="true" pos="30,30,90,70" bkcolor="#FF202020" lightimage="light.svg"/>
    <DeviceKeyButton name="key_b" float="true" pos="100,30,160,70" bkcolor="#FF202020" lightimage="light.svg"/>
  </SelectPanel>
</VerticalLayout>)", true},
      {"rounded with nothing beneath, a key in its corner", R"(
<VerticalLayout>
  <SelectPanel name="panel" bkcolor="#FF101010" borderround="20,20" height="150">
    <DeviceKeyButton name="key_a" float="true" pos="0,0,60,40" bkcolor="#FF202020" lightimage="light.svg"/>
    <DeviceKeyButton name="key_b" float="true" pos="100,30,160,70" bkcolor="#FF202020" lightimage="light.svg"/>
  </SelectPanel>
</VerticalLayout>)", false},
      {"an image behind the keys", R"(
<VerticalLayout>
  <SelectPanel name="panel" bkimage="wide.svg" height="150">
    <DeviceKeyButton name="key_a" float="true" pos="10,10,70,50" bkcolor="#FF202020" lightimage="light.svg"/>
    <DeviceKeyButton name="key_b" float="true" pos="100,30,160,70" bkcolor="#FF202020" lightimage="light.svg"/>
  </SelectPanel>
</VerticalLayout>)", false},
      {"another control among the keys", R"(
<VerticalLayout>
  <SelectPanel name="panel" bkcolor="#FF101010" height="150">
    <DeviceKeyButton name="key_a" float="true" pos="10,10,70,50" bkcolor="#FF202020" lightimage="light.svg"/>
    <Button name="plain" float="true" pos="75,20,95,40" bkcolor="#FF00FF00"/>
    <DeviceKeyButton name="key_b" float="true" pos="100,30,160,70" bkcolor="#FF202020" lightimage="light.svg"/>
  </SelectPanel>
</VerticalLayout>)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControlsWindow w(QString::fromLatin1(c.xml));
    auto* a = w.Find<CDeviceKeyButtonUI>("key_a");
    auto* b = w.Find<CDeviceKeyButtonUI>("key_b");
    ASSERT_TRUE(a && b);
    (void)OnScreen(w.host);
    EXPECT_EQ(a->GetPaintOwner() != nullptr, c.painted);
    for (int step = 0; step < 2; ++step) {
      a->SetLight(step == 0 ? 0x0000FF : 0x00FF00, 255, true);
      b->SetLight(0xFF0000, 128, true);
      const QImage screen = OnScreen(w.host);
      for (CDeviceKeyButtonUI* key : {a, b}) {
        SCOPED_TRACE(key->GetName().toStdString());
        EXPECT_TRUE(Same(screen.copy(OnWindow(key)), Alone(key)));
      }
      if (auto* plain = qobject_cast<CControlUI*>(w.pm.FindControl(QStringLiteral("plain")))) {
        EXPECT_EQ(screen.pixelColor(OnWindow(plain).center()), QColor(0, 255, 0));
      }
    }
  }
}

}  // namespace
}  // namespace orvik::ui
