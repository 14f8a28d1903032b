// The framework's controls on the offscreen platform, driven with real
// mouse and key events: what the user does raises notifications, what the
// program sets does not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ui/framework/button.h"
#include "ui/framework/color_palette.h"
#include "ui/framework/combo.h"
#include "ui/framework/containers.h"
#include "ui/framework/control_factory.h"
#include "ui/framework/controls_registry.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/list.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"
#include "ui/framework/slider.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

struct Note {
  QString type;
  QString sender;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
};

// A shown window built from a layout text, recording every notification.
class TestWindow {
 public:
  explicit TestWindow(const QString& xml, QSize size = {400, 300}) {
    pm.Init(&host);
    pm.SetWindowNotifier([this](TNotifyUI& msg) {
      notes.push_back({msg.sType, msg.pSender != nullptr ? msg.pSender->GetName() : QString(),
                       static_cast<intptr_t>(msg.wParam), msg.lParam});
      if (onNotify) onNotify(msg);
    });
    CDialogBuilder builder;
    root = builder.CreateFromText(xml, QStringLiteral("inline"), &pm);
    EXPECT_NE(root, nullptr) << builder.GetLastError().toStdString();
    if (root != nullptr) pm.AttachDialog(root);
    host.resize(size);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::setActiveWindow(&host);
    pm.LayoutRoot();
    test::Pump(5);
    notes.clear();
  }

  // Focus changes while the window goes away must not reach the recorder.
  ~TestWindow() { pm.SetWindowNotifier({}); }

  template <typename T>
  T* Find(const char* name) {
    auto* control = qobject_cast<T*>(pm.FindControl(QString::fromLatin1(name)));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // "type:sender" of every notification, in order.
  QStringList Seen() const {
    QStringList out;
    for (const Note& n : notes) out << n.type + QLatin1Char(':') + n.sender;
    return out;
  }
  std::vector<Note> OfType(const QString& type) const {
    std::vector<Note> out;
    for (const Note& n : notes) {
      if (n.type == type) out.push_back(n);
    }
    return out;
  }

  CPaintManagerUI pm;  // outlives the controls
  QWidget host;
  CControlUI* root = nullptr;
  std::vector<Note> notes;
  std::function<void(TNotifyUI&)> onNotify;
};

QStringList List(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* item : items) out << QString::fromUtf8(item);
  return out;
}

// ------------------------------------------------------------------ registry

TEST(ControlsRegistryTest, EveryFrameworkTagBuildsItsControl) {
  const struct {
    const char* tag;
    std::function<bool(CControlUI*)> isRightClass;
  } cases[] = {
      {"Label", [](CControlUI* c) { return qobject_cast<CLabelUI*>(c) != nullptr; }},
      {"Text", [](CControlUI* c) { return qobject_cast<CTextUI*>(c) != nullptr; }},
      {"Button", [](CControlUI* c) { return qobject_cast<CButtonUI*>(c) != nullptr; }},
      {"Option", [](CControlUI* c) { return qobject_cast<COptionUI*>(c) != nullptr; }},
      {"CheckBox", [](CControlUI* c) { return qobject_cast<CCheckBoxUI*>(c) != nullptr; }},
      {"Edit", [](CControlUI* c) { return qobject_cast<CEditUI*>(c) != nullptr; }},
      {"RichEdit", [](CControlUI* c) { return qobject_cast<CRichEditUI*>(c) != nullptr; }},
      {"Slider", [](CControlUI* c) { return qobject_cast<CSliderUI*>(c) != nullptr; }},
      {"Progress", [](CControlUI* c) { return qobject_cast<CProgressUI*>(c) != nullptr; }},
      {"Combo", [](CControlUI* c) { return qobject_cast<CComboUI*>(c) != nullptr; }},
      {"ListLabelElement",
       [](CControlUI* c) { return qobject_cast<CListLabelElementUI*>(c) != nullptr; }},
      {"List", [](CControlUI* c) { return qobject_cast<CListUI*>(c) != nullptr; }},
      {"ListContainerElement",
       [](CControlUI* c) { return qobject_cast<CListContainerElementUI*>(c) != nullptr; }},
      {"ColorPalette", [](CControlUI* c) { return qobject_cast<CColorPaletteUI*>(c) != nullptr; }},
  };
  EXPECT_EQ(FrameworkControlTags().size(), static_cast<qsizetype>(std::size(cases)));
  for (const auto& c : cases) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    const QString xml = QStringLiteral("<%1 name=\"x\"/>").arg(QLatin1String(c.tag));
    std::unique_ptr<CControlUI> control(builder.CreateFromText(xml, "inline", &pm));
    ASSERT_NE(control, nullptr) << c.tag;
    EXPECT_TRUE(c.isRightClass(control.get())) << c.tag;
    // The class name is the tag, so program code can compare it.
    EXPECT_EQ(control->GetClass(), QString::fromLatin1(c.tag));
  }
}

// -------------------------------------------------------------------- button

constexpr const char* kButtonXml = R"(
<VerticalLayout>
  <Edit name="edit" height="30"/>
  <Button name="btn" text="OK" height="40"/>
  <Button name="off" text="Off" height="40" enabled="false"/>
  <Button name="page_btn" height="40" bindtablayoutname="pages" bindtabindex="1"/>
  <TabLayout name="pages"><Control name="page0"/><Control name="page1"/></TabLayout>
</VerticalLayout>)";

TEST(ButtonTest, MouseClicksOnlyWhenReleasedInsideAnEnabledButton) {
  TestWindow w(kButtonXml);
  auto* btn = w.Find<CButtonUI>("btn");
  auto* off = w.Find<CButtonUI>("off");
  ASSERT_TRUE(btn && off);
  btn->setFocus();
  w.notes.clear();

  QTest::mouseClick(btn, Qt::LeftButton, {}, btn->rect().center());
  EXPECT_EQ(w.Seen(), List({"click:btn"}));

  // Pressed, then dragged off the button before letting go: no click.
  w.notes.clear();
  QTest::mousePress(btn, Qt::LeftButton, {}, btn->rect().center());
  QTest::mouseMove(btn, QPoint(btn->width() + 20, btn->height() + 20));
  EXPECT_FALSE(btn->IsPushed());
  QTest::mouseRelease(btn, Qt::LeftButton, {}, QPoint(btn->width() + 20, btn->height() + 20));
  EXPECT_TRUE(w.notes.empty());

  QTest::mouseClick(off, Qt::LeftButton, {}, off->rect().center());
  QTest::mouseClick(btn, Qt::RightButton, {}, btn->rect().center());
  EXPECT_TRUE(w.notes.empty());
  EXPECT_FALSE(off->Activate());
}

TEST(ButtonTest, DoubleClickReportsItselfBetweenTheClicks) {
  TestWindow w(kButtonXml);
  auto* btn = w.Find<CButtonUI>("btn");
  ASSERT_NE(btn, nullptr);
  btn->setFocus();
  w.notes.clear();
  // The mouse gives press, release, double click, release.
  QTest::mouseClick(btn, Qt::LeftButton, {}, btn->rect().center());
  QTest::mouseDClick(btn, Qt::LeftButton, {}, btn->rect().center());
  QTest::mouseRelease(btn, Qt::LeftButton, {}, btn->rect().center());
  EXPECT_EQ(w.Seen(), List({"click:btn", "dbclick:btn", "click:btn"}));
}

TEST(ButtonTest, KeyboardFocusAndActivation) {
  TestWindow w(kButtonXml);
  auto* btn = w.Find<CButtonUI>("btn");
  ASSERT_NE(btn, nullptr);
  btn->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(btn->hasFocus());
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    w.notes.clear();
    QTest::keyClick(btn, key);
    EXPECT_EQ(w.Seen(), List({"click:btn"})) << key;
  }
  w.notes.clear();
  QTest::keyClick(btn, Qt::Key_A);
  EXPECT_TRUE(w.notes.empty());
}

// A delay typed into an edit must reach the program (on "killfocus")
// before the click on the button that uses it.
TEST(ButtonTest, ClickingTakesTheFocusSoTheEditReportsFirst) {
  TestWindow w(kButtonXml);
  auto* edit = w.Find<CEditUI>("edit");
  auto* btn = w.Find<CButtonUI>("btn");
  ASSERT_TRUE(edit && btn);
  edit->GetLineEdit()->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(edit->GetLineEdit()->hasFocus());
  w.notes.clear();
  QTest::mouseClick(btn, Qt::LeftButton, {}, btn->rect().center());
  EXPECT_EQ(w.Seen(), List({"killfocus:edit", "click:btn"}));
}

TEST(ButtonTest, BoundTabPageIsSelectedAfterTheClick) {
  TestWindow w(kButtonXml);
  auto* btn = w.Find<CButtonUI>("page_btn");
  auto* pages = w.Find<CTabLayoutUI>("pages");
  ASSERT_TRUE(btn && pages);
  ASSERT_EQ(pages->GetCurSel(), 0);
  int pageAtClick = -1;
  w.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == "click") pageAtClick = pages->GetCurSel();
  };
  QTest::mouseClick(btn, Qt::LeftButton, {}, btn->rect().center());
  EXPECT_EQ(pageAtClick, 0);
  EXPECT_EQ(pages->GetCurSel(), 1);
}

TEST(ButtonTest, AHandlerMayRemoveTheButtonItClicked) {
  TestWindow w(kButtonXml);
  QPointer<CButtonUI> btn = w.Find<CButtonUI>("page_btn");
  ASSERT_NE(btn, nullptr);
  w.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == "click") static_cast<CContainerUI*>(w.root)->Remove(msg.pSender);
  };
  QTest::mouseClick(btn, Qt::LeftButton, {}, btn->rect().center());
  EXPECT_TRUE(test::WaitUntil([&] { return btn.isNull(); }));
}

// -------------------------------------------------------------------- option

constexpr const char* kOptionXml = R"(
<VerticalLayout>
  <Option name="a" group="dir" selected="true" height="30"/>
  <Option name="b" group="dir" height="30"/>
  <Option name="c" group="other" selected="true" height="30"/>
  <CheckBox name="check" height="30"/>
</VerticalLayout>)";

TEST(OptionTest, GroupMembersExcludeEachOtherAndOnlyTheNewOneReports) {
  TestWindow w(kOptionXml);
  auto* a = w.Find<COptionUI>("a");
  auto* b = w.Find<COptionUI>("b");
  auto* c = w.Find<COptionUI>("c");
  ASSERT_TRUE(a && b && c);

  QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(c->IsSelected()) << "another group is untouched";
  EXPECT_EQ(w.Seen(), List({"click:b", "selectchanged:b"}));
  EXPECT_EQ(w.notes.back().wParam, 1);

  // The selected member of a group stays selected when clicked again.
  w.notes.clear();
  QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_EQ(w.Seen(), List({"click:b"}));

  // Keyboard works the same way.
  w.notes.clear();
  a->setFocus(Qt::TabFocusReason);
  QTest::keyClick(a, Qt::Key_Space);
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  EXPECT_EQ(w.Seen(), List({"click:a", "selectchanged:a"}));
}

TEST(OptionTest, CheckBoxTogglesAndReportsBothWays) {
  TestWindow w(kOptionXml);
  auto* check = w.Find<CCheckBoxUI>("check");
  ASSERT_NE(check, nullptr);
  QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
  QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
  const auto changes = w.OfType("selectchanged");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].wParam, 1);
  EXPECT_EQ(changes[1].wParam, 0);
  EXPECT_FALSE(check->GetCheck());
}

TEST(OptionTest, SelectingFromCodeClearsTheGroupAndReportsOnlyWhenAsked) {
  TestWindow w(kOptionXml);
  auto* a = w.Find<COptionUI>("a");
  auto* b = w.Find<COptionUI>("b");
  ASSERT_TRUE(a && b);
  b->Selected(true);
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(w.notes.empty());
  a->Selected(true, true);
  EXPECT_FALSE(b->IsSelected());
  EXPECT_EQ(w.Seen(), List({"selectchanged:a"}));
}

TEST(OptionTest, GroupsBelongToTheirWindowAndFollowSetGroup) {
  TestWindow first(kOptionXml);
  TestWindow second(kOptionXml);
  auto* a1 = first.Find<COptionUI>("a");
  auto* a2 = second.Find<COptionUI>("a");
  auto* b2 = second.Find<COptionUI>("b");
  ASSERT_TRUE(a1 && a2 && b2);
  b2->Selected(true);
  EXPECT_TRUE(a1->IsSelected()) << "same group name in another window";
  EXPECT_FALSE(a2->IsSelected());

  // An option moved to another group no longer clears its old group.
  b2->SetGroup(QStringLiteral("elsewhere"));
  a2->Selected(true);
  EXPECT_TRUE(b2->IsSelected());
}

// One panel of a page, built twice into one window as two device pages carry
// the same lighting panel.
constexpr const char* kScopedPanelXml = R"(
<VerticalLayout groupscope="true">
  <Option name="left" group="dir" selected="true" height="30"/>
  <Option name="right" group="dir" height="30"/>
</VerticalLayout>)";

TEST(OptionTest, GroupsBelongToTheNearestGroupScope) {
  TestWindow w(R"(
<HorizontalLayout name="root">
  <Option name="loose" group="dir" selected="true" width="60"/>
</HorizontalLayout>)");
  auto* root = w.Find<CContainerUI>("root");
  ASSERT_NE(root, nullptr);
  CDialogBuilder builder;
  auto* first = qobject_cast<CContainerUI*>(
      builder.CreateFromText(kScopedPanelXml, QStringLiteral("panel"), &w.pm, {}, root));
  auto* second = qobject_cast<CContainerUI*>(
      builder.CreateFromText(kScopedPanelXml, QStringLiteral("panel"), &w.pm, {}, root));
  ASSERT_TRUE(first && second);
  w.pm.LayoutRoot();
  test::Pump(5);
  auto option = [&](CContainerUI* panel, const char* name) {
    return qobject_cast<COptionUI*>(w.pm.FindSubControlByName(panel, QString::fromLatin1(name)));
  };
  COptionUI* left1 = option(first, "left");
  COptionUI* right1 = option(first, "right");
  COptionUI* left2 = option(second, "left");
  COptionUI* right2 = option(second, "right");
  auto* loose = w.Find<COptionUI>("loose");
  ASSERT_TRUE(left1 && right1 && left2 && right2 && loose);
  EXPECT_TRUE(left1->IsSelected()) << "building the second panel clears nothing in the first";
  EXPECT_TRUE(loose->IsSelected()) << "nor in the window outside the panels";
  EXPECT_TRUE(left2->IsSelected());

  QTest::mouseClick(right2, Qt::LeftButton, {}, right2->rect().center());
  EXPECT_TRUE(right2->IsSelected());
  EXPECT_FALSE(left2->IsSelected()) << "one panel's options still exclude each other";
  EXPECT_TRUE(left1->IsSelected()) << "the other panel keeps its choice";
  EXPECT_TRUE(loose->IsSelected());
  EXPECT_EQ(w.Seen(), List({"click:right", "selectchanged:right"}));

  right1->Selected(true);
  EXPECT_FALSE(left1->IsSelected());
  EXPECT_TRUE(right2->IsSelected());
  EXPECT_TRUE(loose->IsSelected());

  // An option moved into a panel joins that panel's group.
  loose->Selected(false);
  ASSERT_TRUE(first->Add(loose));
  loose->Selected(true);
  EXPECT_FALSE(right1->IsSelected());
  EXPECT_TRUE(right2->IsSelected());
}

// ---------------------------------------------------------------------- edit

constexpr const char* kEditXml = R"(
<VerticalLayout>
  <Edit name="num" numberonly="true" maxchar="6" height="30"/>
  <Edit name="byte" minvalue="0" maxvalue="255" height="30"/>
  <Edit name="plain" height="30"/>
  <RichEdit name="rich" maxchar="5" wantreturn="false" height="60"/>
  <Button name="other" height="30"/>
</VerticalLayout>)";

TEST(EditTest, NumberOnlyAndMaxCharLimitWhatTheUserTypes) {
  TestWindow w(kEditXml);
  auto* num = w.Find<CEditUI>("num");
  ASSERT_NE(num, nullptr);
  num->GetLineEdit()->setFocus();
  w.notes.clear();
  QTest::keyClicks(num->GetLineEdit(), "1a2-3.45678");
  EXPECT_EQ(num->GetText(), "123456");
  // One "textchanged" per accepted key, none for the refused ones.
  EXPECT_EQ(w.OfType("textchanged").size(), 6u);

  w.notes.clear();
  num->SetText(QStringLiteral("42"));
  EXPECT_EQ(num->GetText(), "42");
  EXPECT_TRUE(w.OfType("textchanged").empty()) << "text set by the program is not reported";
}

TEST(EditTest, BoundsApplyWhenTheUserLeavesOrPressesEnter) {
  const struct {
    const char* typed;
    const char* after;
  } cases[] = {
      {"300", "255"}, {"-5", "0"},
      {"128", "128"}, {"007", "007"},  // in range: left as typed
      {"", ""},                        // nothing to bound; the program decides
      {"abc", "abc"}, {"99999999999999999999999", "255"},
  };
  for (const auto& c : cases) {
    TestWindow w(kEditXml);
    auto* byte = w.Find<CEditUI>("byte");
    auto* other = w.Find<CButtonUI>("other");
    ASSERT_TRUE(byte && other);
    byte->GetLineEdit()->setFocus();
    QTest::keyClicks(byte->GetLineEdit(), c.typed);
    QString textAtKillFocus = QStringLiteral("<none>");
    w.onNotify = [&](TNotifyUI& msg) {
      if (msg.sType == "killfocus") textAtKillFocus = byte->GetText();
    };
    QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
    EXPECT_EQ(textAtKillFocus, QString::fromLatin1(c.after)) << c.typed;

    // Enter applies them too, before "return".
    byte->GetLineEdit()->setFocus();
    byte->SetText(QString::fromLatin1(c.typed));
    QString textAtReturn = QStringLiteral("<none>");
    w.onNotify = [&](TNotifyUI& msg) {
      if (msg.sType == "return") textAtReturn = byte->GetText();
    };
    QTest::keyClick(byte->GetLineEdit(), Qt::Key_Return);
    EXPECT_EQ(textAtReturn, QString::fromLatin1(c.after)) << c.typed;
  }
}

TEST(EditTest, SetSelSelectsTheClampedRange) {
  const struct {
    int start;
    int end;
    const char* selected;
    int caret;
  } cases[] = {
      {0, -1, "abcdef", 6}, {1, 3, "bc", 3},
      {2, 99, "cdef", 6},   {4, 2, "", 4},  // end before start: an empty selection at start
      {-1, 3, "", 6},                       // no selection, caret at the end
  };
  TestWindow w(kEditXml);
  auto* plain = w.Find<CEditUI>("plain");
  auto* rich = w.Find<CRichEditUI>("rich");
  ASSERT_TRUE(plain && rich);
  plain->SetText(QStringLiteral("abcdef"));
  for (const auto& c : cases) {
    plain->SetSel(c.start, c.end);
    EXPECT_EQ(plain->GetLineEdit()->selectedText(), QString::fromLatin1(c.selected))
        << c.start << "," << c.end;
    EXPECT_EQ(plain->GetLineEdit()->cursorPosition(), c.caret) << c.start << "," << c.end;
  }
}

TEST(EditTest, FocusChangesWithinTheWindowAreReported) {
  TestWindow w(kEditXml);
  auto* plain = w.Find<CEditUI>("plain");
  auto* other = w.Find<CButtonUI>("other");
  ASSERT_TRUE(plain && other);
  other->setFocus(Qt::TabFocusReason);
  w.notes.clear();
  plain->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(plain->GetLineEdit()->hasFocus());
  other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(w.Seen(), List({"setfocus:plain", "killfocus:plain"}));
}

// When the focus leaves with the whole window, "killfocus" comes from the
// event loop: a window torn down with a focused edit is not called while
// it is half destroyed, and the notification goes with the edit.
TEST(EditTest, FocusLeavingWithTheWindowIsReportedLaterOrNotAtAll) {
  std::vector<QString> seen;
  CPaintManagerUI pm;
  auto host = std::make_unique<QWidget>();
  pm.Init(host.get());
  pm.SetWindowNotifier([&](TNotifyUI& msg) { seen.push_back(msg.sType); });
  CDialogBuilder builder;
  CControlUI* root = builder.CreateFromText(kEditXml, "inline", &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  host->resize(300, 300);
  host->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  QApplication::setActiveWindow(host.get());
  auto* plain = qobject_cast<CEditUI*>(pm.FindControl("plain"));
  ASSERT_NE(plain, nullptr);
  plain->GetLineEdit()->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(plain->GetLineEdit()->hasFocus());
  test::Pump(5);

  // Another window becomes active: reported once the event loop runs.
  QWidget elsewhere;
  elsewhere.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
  seen.clear();
  QApplication::setActiveWindow(&elsewhere);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(test::WaitUntil(
      [&] { return std::find(seen.begin(), seen.end(), "killfocus") != seen.end(); }));

  // Back, then the window goes away with the edit focused.
  QApplication::setActiveWindow(host.get());
  test::Pump(5);
  seen.clear();
  host.reset();
  test::Pump(20);
  EXPECT_TRUE(seen.empty());
}

TEST(RichEditTest, KeepsToMaxCharAndReportsEnterWithoutANewLine) {
  TestWindow w(kEditXml);
  auto* rich = w.Find<CRichEditUI>("rich");
  ASSERT_NE(rich, nullptr);
  rich->GetTextEdit()->setFocus();
  w.notes.clear();
  QTest::keyClicks(rich->GetTextEdit(), "abcdefgh");
  EXPECT_EQ(rich->GetText(), "abcde");
  QTest::keyClick(rich->GetTextEdit(), Qt::Key_Return);
  EXPECT_EQ(rich->GetText(), "abcde");
  EXPECT_EQ(w.OfType("return").size(), 1u);

  // Typing in the middle past the limit keeps what was there.
  rich->SetText(QStringLiteral("abcd"));
  rich->SetSel(2, 2);
  QTest::keyClicks(rich->GetTextEdit(), "XY");
  EXPECT_EQ(rich->GetText(), "abXcd");

  w.notes.clear();
  rich->SetText(QStringLiteral("longer than five"));
  EXPECT_EQ(rich->GetText(), "longe");
  EXPECT_TRUE(w.OfType("textchanged").empty());
}

// -------------------------------------------------------- slider / progress

TEST(ProgressTest, ValueStaysWithinTheBounds) {
  const struct {
    const char* what;
    std::function<void(CProgressUI&)> act;
    int min, max, value;
  } cases[] = {
      {"value above max", [](CProgressUI& p) { p.SetValue(150); }, 0, 100, 100},
      {"value below min", [](CProgressUI& p) { p.SetValue(-1); }, 0, 100, 0},
      {"max lowered below the value",
       [](CProgressUI& p) {
         p.SetValue(80);
         p.SetMaxValue(50);
       },
       0, 50, 50},
      {"max below min moves min", [](CProgressUI& p) { p.SetMaxValue(-10); }, -10, -10, -10},
      {"min above max moves max", [](CProgressUI& p) { p.SetMinValue(200); }, 200, 200, 200},
      {"negative ranges",
       [](CProgressUI& p) {
         p.SetMinValue(-13);
         p.SetMaxValue(18);
         p.SetValue(-13);
       },
       -13, 18, -13},
  };
  for (const auto& c : cases) {
    CProgressUI p;
    c.act(p);
    EXPECT_EQ(p.GetMinValue(), c.min) << c.what;
    EXPECT_EQ(p.GetMaxValue(), c.max) << c.what;
    EXPECT_EQ(p.GetValue(), c.value) << c.what;
  }
}

constexpr const char* kSliderXml = R"(
<VerticalLayout>
  <Slider name="s" min="0" max="100" value="50" thumbsize="10,20" height="30" width="210"/>
  <Slider name="v" hor="false" min="0" max="10" value="0" thumbsize="20,10" width="30" height="110"/>
</VerticalLayout>)";

TEST(SliderTest, DraggingReportsMovesAndOneFinalValue) {
  TestWindow w(kSliderXml);
  auto* s = w.Find<CSliderUI>("s");
  ASSERT_NE(s, nullptr);
  // The thumb's centre travels from x=5 to x=205: 2 px per step.
  const QPoint thumb = s->GetThumbRect().center();
  QTest::mousePress(s, Qt::LeftButton, {}, thumb);
  QTest::mouseMove(s, thumb + QPoint(20, 0));
  QTest::mouseMove(s, thumb + QPoint(40, 0));
  EXPECT_TRUE(w.OfType("valuechanged").empty()) << "nothing final while held";
  QTest::mouseRelease(s, Qt::LeftButton, {}, thumb + QPoint(40, 0));
  const auto moves = w.OfType("movevaluechanged");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].wParam, 60);
  EXPECT_EQ(moves[1].wParam, 70);
  const auto finals = w.OfType("valuechanged");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].wParam, 70);
  EXPECT_EQ(s->GetValue(), 70);

  // Picking the thumb up and putting it down where it was changes nothing.
  w.notes.clear();
  const QPoint again = s->GetThumbRect().center();
  QTest::mousePress(s, Qt::LeftButton, {}, again);
  QTest::mouseRelease(s, Qt::LeftButton, {}, again);
  EXPECT_TRUE(w.notes.empty());

  // Set from code: silent.
  s->SetValue(10);
  EXPECT_TRUE(w.notes.empty());
}

TEST(SliderTest, PressOnTheTrackJumpsThere) {
  TestWindow w(kSliderXml);
  auto* s = w.Find<CSliderUI>("s");
  auto* v = w.Find<CSliderUI>("v");
  ASSERT_TRUE(s && v);
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5 + 40, 15));
  EXPECT_EQ(s->GetValue(), 20);
  ASSERT_EQ(w.OfType("valuechanged").size(), 1u);

  // Vertical sliders grow upwards: near the top is near the maximum.
  w.notes.clear();
  QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(15, 15));
  EXPECT_EQ(v->GetValue(), 9);
  EXPECT_EQ(w.OfType("valuechanged").size(), 1u);
}

TEST(SliderTest, KeysStepAndStopAtTheEnds) {
  TestWindow w(kSliderXml);
  auto* s = w.Find<CSliderUI>("s");
  ASSERT_NE(s, nullptr);
  s->setFocus(Qt::TabFocusReason);
  const struct {
    Qt::Key key;
    int value;
    bool reported;
  } steps[] = {
      {Qt::Key_Right, 51, true},   {Qt::Key_Left, 50, true},     {Qt::Key_End, 100, true},
      {Qt::Key_Right, 100, false}, {Qt::Key_PageDown, 90, true}, {Qt::Key_Home, 0, true},
      {Qt::Key_Down, 0, false},
  };
  for (const auto& step : steps) {
    w.notes.clear();
    QTest::keyClick(s, step.key);
    EXPECT_EQ(s->GetValue(), step.value) << step.key;
    EXPECT_EQ(w.OfType("valuechanged").size(), step.reported ? 1u : 0u) << step.key;
  }
}

// --------------------------------------------------------------------- combo

constexpr const char* kComboXml = R"(
<VerticalLayout>
  <Combo name="combo" height="30">
    <ListLabelElement name="i0" text="zero" height="30"/>
    <ListLabelElement name="i1" text="one" height="30"/>
    <ListLabelElement name="i2" text="two" height="30"/>
    <ListLabelElement name="i3" text="three" height="30"/>
  </Combo>
  <Control/>
</VerticalLayout>)";

TEST(ComboTest, RemovingTheSelectedItemSelectsANeighbourAndReportsIt) {
  const struct {
    const char* what;
    int selected;
    int removed;
    int hidden;  // an item hidden before the removal, -1 for none
    int selectedAfter;
    const char* textAfter;
    int reportedFrom;  // lParam of "itemselect"; -2 when nothing is reported
  } cases[] = {
      {"middle: the next one", 1, 1, -1, 1, "two", 1},
      {"last: the one before", 3, 3, -1, 2, "two", 3},
      {"the next one hidden: skipped", 1, 1, 2, 2, "three", 1},
      {"another item: selection stays", 2, 0, -1, 1, "two", -2},
      {"an item after it: selection stays", 1, 3, -1, 1, "one", -2},
  };
  for (const auto& c : cases) {
    TestWindow w(kComboXml);
    auto* combo = w.Find<CComboUI>("combo");
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->SelectItem(c.selected));
    if (c.hidden >= 0) combo->GetItemAt(c.hidden)->SetVisible(false);
    w.notes.clear();
    ASSERT_TRUE(combo->RemoveAt(c.removed)) << c.what;
    EXPECT_EQ(combo->GetCount(), 3) << c.what;
    EXPECT_EQ(combo->GetCurSel(), c.selectedAfter) << c.what;
    EXPECT_EQ(combo->GetText(), QString::fromLatin1(c.textAfter)) << c.what;
    const auto selects = w.OfType("itemselect");
    if (c.reportedFrom == -2) {
      EXPECT_TRUE(selects.empty()) << c.what;
    } else {
      ASSERT_EQ(selects.size(), 1u) << c.what;
      EXPECT_EQ(selects[0].sender, "combo");
      EXPECT_EQ(selects[0].wParam, c.selectedAfter) << c.what;
      EXPECT_EQ(selects[0].lParam, c.reportedFrom) << c.what;
    }
  }
}

TEST(ComboTest, RemovingTheLastSelectableItemLeavesNoSelectionQuietly) {
  TestWindow w(kComboXml);
  auto* combo = w.Find<CComboUI>("combo");
  ASSERT_NE(combo, nullptr);
  combo->SelectItem(0);
  for (int i : {1, 2, 3}) combo->GetItemAt(i)->SetVisible(false);
  w.notes.clear();
  EXPECT_TRUE(combo->Remove(combo->GetItemAt(0)));
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_TRUE(w.notes.empty());
  EXPECT_FALSE(combo->RemoveAt(7));
  combo->RemoveAll();
  EXPECT_EQ(combo->GetCount(), 0);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_TRUE(w.notes.empty());
}

TEST(ComboTest, SelectItemFromCodeReportsOnlyWhenAskedAndChanged) {
  TestWindow w(kComboXml);
  auto* combo = w.Find<CComboUI>("combo");
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->SelectItem(2));
  EXPECT_TRUE(w.notes.empty());
  EXPECT_TRUE(combo->SelectItem(2, true, true));
  EXPECT_TRUE(w.notes.empty()) << "same item: nothing changed";
  EXPECT_TRUE(combo->SelectItem(1, false, true));
  EXPECT_EQ(w.Seen(), List({"itemselect:combo"}));
  combo->GetItemAt(3)->SetVisible(false);
  EXPECT_FALSE(combo->SelectItem(3)) << "hidden item";
  EXPECT_FALSE(combo->SelectItem(4));
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_TRUE(combo->SelectItem(-1));
  EXPECT_EQ(combo->GetCurSel(), -1);
}

TEST(ComboTest, ChoosingWithTheMouse) {
  TestWindow w(kComboXml);
  auto* combo = w.Find<CComboUI>("combo");
  ASSERT_NE(combo, nullptr);
  combo->SelectItem(0);
  QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
  ASSERT_TRUE(combo->IsDropDownVisible());
  auto* row = qobject_cast<CListLabelElementUI*>(combo->GetItemAt(2));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->isVisible());
  QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
  EXPECT_FALSE(combo->IsDropDownVisible());
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_EQ(combo->GetText(), "two");
  const auto selects = w.OfType("itemselect");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].wParam, 2);
  EXPECT_EQ(selects[0].lParam, 0);
}

TEST(ComboTest, KeyboardOnTheClosedComboAndInTheDropDown) {
  TestWindow w(kComboXml);
  auto* combo = w.Find<CComboUI>("combo");
  ASSERT_NE(combo, nullptr);
  combo->SelectItem(0);
  combo->GetItemAt(1)->SetVisible(false);
  combo->setFocus(Qt::TabFocusReason);

  QTest::keyClick(combo, Qt::Key_Down);  // skips the hidden item
  EXPECT_EQ(combo->GetCurSel(), 2);
  ASSERT_EQ(w.OfType("itemselect").size(), 1u);

  w.notes.clear();
  QTest::keyClick(combo, Qt::Key_Space);
  ASSERT_TRUE(combo->IsDropDownVisible());
  QWidget* popup = combo->GetDropDown();
  QTest::keyClick(popup, Qt::Key_Up);  // back over the hidden item to item 0
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_FALSE(combo->IsDropDownVisible());
  EXPECT_EQ(combo->GetCurSel(), 2) << "Escape keeps the selection";
  EXPECT_TRUE(w.notes.empty());

  QTest::keyClick(combo, Qt::Key_F4);
  ASSERT_TRUE(combo->IsDropDownVisible());
  QTest::keyClick(popup, Qt::Key_Up);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_FALSE(combo->IsDropDownVisible());
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(w.OfType("itemselect").size(), 1u);
}

TEST(ComboTest, DropDownOpensWhereThereIsRoom) {
  const QRect screen(0, 0, 800, 600);
  const struct {
    const char* what;
    QRect anchor;
    QSize size;
    QRect expected;
  } cases[] = {
      {"below", {100, 100, 120, 30}, {120, 200}, {100, 130, 120, 200}},
      {"above when the room below is short", {100, 500, 120, 30}, {120, 200}, {100, 300, 120, 200}},
      {"shortened below when above is shorter still",
       {100, 150, 120, 30},
       {120, 500},
       {100, 180, 120, 420}},
      {"moved in from the right edge", {750, 100, 120, 30}, {120, 100}, {680, 130, 120, 100}},
      {"moved in from the left edge", {-40, 100, 120, 30}, {120, 100}, {0, 130, 120, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceDropDown(c.anchor, c.size, screen), c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------- list

constexpr const char* kListXml = R"(
<VerticalLayout>
  <List name="list" height="200" itemheight="30">
    <ListLabelElement name="r0" text="zero"/>
    <ListLabelElement name="r1" text="one"/>
    <ListLabelElement name="r2" text="two"/>
    <ListContainerElement name="r3" childpadding="4">
      <Label name="r3_name" text="three"/><Edit name="r3_delay" width="60"/>
    </ListContainerElement>
  </List>
</VerticalLayout>)";

TEST(ListTest, MouseSelectsClicksActivatesAndAsksForAMenu) {
  TestWindow w(kListXml);
  auto* list = w.Find<CListUI>("list");
  ASSERT_NE(list, nullptr);
  CControlUI* r1 = list->GetItemAt(1);
  CControlUI* r3 = list->GetItemAt(3);
  ASSERT_TRUE(r1 && r3 && r1->isVisible());

  QTest::mouseClick(r1, Qt::LeftButton, {}, r1->rect().center());
  EXPECT_EQ(w.Seen(), List({"itemselect:list", "itemclick:r1"}));
  EXPECT_EQ(w.notes[0].wParam, 1);
  EXPECT_EQ(w.notes[0].lParam, -1);
  EXPECT_EQ(list->GetCurSel(), 1);

  // A click on the label inside a container row counts for the row.
  w.notes.clear();
  auto* label = w.Find<CLabelUI>("r3_name");
  QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
  EXPECT_EQ(w.Seen(), List({"itemselect:list", "itemclick:r3"}));

  w.notes.clear();
  QTest::mouseDClick(r1, Qt::LeftButton, {}, r1->rect().center());
  EXPECT_EQ(w.OfType("itemactivate").size(), 1u);
  EXPECT_EQ(w.OfType("itemactivate")[0].sender, "r1");

  // A right click selects the row first, so its menu acts on it.
  w.notes.clear();
  CControlUI* r2 = list->GetItemAt(2);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, r2->rect().center(),
                              r2->mapToGlobal(r2->rect().center()));
  QTest::mousePress(r2, Qt::RightButton, {}, r2->rect().center());
  QApplication::sendEvent(r2, &menuEvent);
  QTest::mouseRelease(r2, Qt::RightButton, {}, r2->rect().center());
  EXPECT_EQ(list->GetCurSel(), 2);
  ASSERT_FALSE(w.OfType("menu").empty());
  EXPECT_EQ(w.OfType("menu")[0].sender, "r2");
  EXPECT_EQ(w.Seen().front(), "itemselect:list");
}

TEST(ListTest, KeysMoveTheSelectionOverVisibleRows) {
  TestWindow w(kListXml);
  auto* list = w.Find<CListUI>("list");
  ASSERT_NE(list, nullptr);
  list->GetItemAt(1)->SetVisible(false);
  list->setFocus(Qt::TabFocusReason);
  const struct {
    Qt::Key key;
    int selected;
    bool reported;
  } steps[] = {
      {Qt::Key_Down, 0, true},  {Qt::Key_Down, 2, true}, {Qt::Key_End, 3, true},
      {Qt::Key_Down, 3, false}, {Qt::Key_Up, 2, true},   {Qt::Key_Home, 0, true},
      {Qt::Key_Up, 0, false},
  };
  for (const auto& step : steps) {
    w.notes.clear();
    QTest::keyClick(list, step.key);
    EXPECT_EQ(list->GetCurSel(), step.selected) << step.key;
    EXPECT_EQ(w.OfType("itemselect").size(), step.reported ? 1u : 0u) << step.key;
  }
  w.notes.clear();
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(w.Seen(), List({"itemactivate:r0"}));
}

TEST(ListTest, SelectionFollowsItsRowThroughInsertsAndRemovals) {
  TestWindow w(kListXml);
  auto* list = w.Find<CListUI>("list");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->SelectItem(2));
  auto* added = new CListLabelElementUI;
  added->SetText(QStringLiteral("new"));
  ASSERT_TRUE(list->AddAt(added, 0));
  EXPECT_EQ(list->GetCurSel(), 3);
  EXPECT_EQ(list->GetItemAt(0), added);

  list->RemoveAt(0);
  EXPECT_EQ(list->GetCurSel(), 2);
  // Removing the selected row leaves no selection and reports nothing.
  list->RemoveAt(2);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_TRUE(w.notes.empty());

  // A row deleted behind the list's back drops out of it.
  delete list->GetItemAt(0);
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItemAt(0)->GetName(), "r1");

  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(list->SelectItem(0));
}

TEST(ListTest, AHandlerMayRemoveTheRowThatWasClicked) {
  TestWindow w(kListXml);
  auto* list = w.Find<CListUI>("list");
  ASSERT_NE(list, nullptr);
  QPointer<CControlUI> r0 = list->GetItemAt(0);
  w.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == "itemclick") list->Remove(msg.pSender);
  };
  QTest::mouseClick(r0, Qt::LeftButton, {}, r0->rect().center());
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_TRUE(test::WaitUntil([&] { return r0.isNull(); }));
}

TEST(ListTest, LongListsScrollToTheSelectedRow) {
  TestWindow w(
      R"(<VerticalLayout><List name="list" height="100" itemheight="20"/></VerticalLayout>)");
  auto* list = w.Find<CListUI>("list");
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 200; ++i) {
    auto* row = new CListLabelElementUI;
    row->SetText(QString::number(i));
    ASSERT_TRUE(list->Add(row));
  }
  test::Pump(5);
  list->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(list->GetCurSel(), 199);
  CControlUI* last = list->GetItemAt(199);
  const QPoint inList = last->mapTo(list, QPoint(0, 0));
  EXPECT_GE(inList.y(), 0);
  EXPECT_LE(inList.y() + last->height(), list->height());
  EXPECT_GT(list->GetScrollPos(), 0);
}

// ------------------------------------------------------------------- palette

TEST(ColorPaletteTest, SetColourIsReadBackExactly) {
  const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x808080, 0xFF0000, 0x00FF00,
                              0x0000FF, 0x123456, 0xFEDCBA, 0x010203, 0x7F0080};
  CColorPaletteUI palette;
  for (uint32_t c : colours) {
    palette.SetSelectColor(c);
    EXPECT_EQ(palette.GetSelectColor(), 0xFF000000u | c) << std::hex << c;
    palette.SetSelectColor(0x40000000u | c);  // alpha is ignored
    EXPECT_EQ(palette.GetSelectColor(), 0xFF000000u | c) << std::hex << c;
  }
}

TEST(ColorPaletteTest, UserPicksAreReportedAndCodeSetsAreNot) {
  TestWindow w(
      R"(<VerticalLayout><ColorPalette name="pal" height="200" barheight="20"/></VerticalLayout>)");
  auto* pal = w.Find<CColorPaletteUI>("pal");
  ASSERT_NE(pal, nullptr);
  pal->SetSelectColor(0x00FF00);
  EXPECT_TRUE(w.notes.empty());

  // The bottom of the plane has no saturation: white at full brightness.
  const QRect plane = pal->PlaneRect();
  QTest::mouseClick(pal, Qt::LeftButton, {}, QPoint(plane.width() / 3, plane.bottom()));
  EXPECT_EQ(pal->GetSelectColor(), 0xFFFFFFFFu);
  auto changes = w.OfType("colorchanged");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(changes[0].wParam), 0xFFFFFFFFu);

  // The left end of the brightness bar is black; picking it again is no
  // change and reports nothing.
  pal->SetSelectColor(0xFF0000);
  const QRect bar = pal->BarRect();
  ASSERT_FALSE(bar.isEmpty());
  const QPoint darkest(bar.left(), bar.center().y());
  QTest::mouseClick(pal, Qt::LeftButton, {}, darkest);
  EXPECT_EQ(pal->GetSelectColor(), 0xFF000000u);
  QTest::mouseClick(pal, Qt::LeftButton, {}, darkest);
  EXPECT_EQ(w.OfType("colorchanged").size(), 2u);

  // Brightness back up with the keyboard: black kept its hue and
  // saturation, so the red returns.
  pal->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 25; ++i) QTest::keyClick(pal, Qt::Key_PageUp);
  EXPECT_EQ(pal->GetSelectColor(), 0xFFFF0000u);
  EXPECT_GT(w.OfType("colorchanged").size(), 2u);
}

}  // namespace
}  // namespace orvik::ui
