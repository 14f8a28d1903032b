#include "ui/windows/msg_wnd.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>

#include "tests/ui/windows/windows_test_support.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {
namespace {

using test::AnswerEveryBoxWith;
using test::ClickControl;

class MsgWndTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseSkin(test::SkinDir(), QStringLiteral("lan_en.xml")); }
  void TearDown() override {
    SetMessageResponder({});
    test::FlushDeletes();
    CPaintManagerUI::SetAllDPI(96);
  }

  static CControlUI* Find(CMsgWnd& box, const char* name) {
    return box.GetPaintManager().FindControl(QString::fromLatin1(name));
  }
};

// ------------------------------------------------------------- answers

struct AnswerCase {
  const char* what;
  int buttons;
  std::function<void(CMsgWnd&)> act;
  int expected;
};

void Key(QWidget* target, Qt::Key key) {
  QTest::keyClick(target, key);
}

TEST_F(MsgWndTest, EachWayOfClosingGivesItsResult) {
  const AnswerCase cases[] = {
      {"confirm_btn, one button", 0, [](CMsgWnd& b) { ClickControl(Find(b, "confirm_btn")); }, 1},
      {"closebtn, one button", 0, [](CMsgWnd& b) { ClickControl(Find(b, "closebtn")); }, 0},
      {"confirm_btn, two buttons", 1, [](CMsgWnd& b) { ClickControl(Find(b, "confirm_btn")); }, 1},
      {"cancel_btn, two buttons", 1, [](CMsgWnd& b) { ClickControl(Find(b, "cancel_btn")); }, 0},
      {"closebtn, two buttons", 1, [](CMsgWnd& b) { ClickControl(Find(b, "closebtn")); }, 0},
      {"system close", 1, [](CMsgWnd& b) { b.close(); }, 0},
      {"Enter", 1, [](CMsgWnd& b) { Key(&b, Qt::Key_Return); }, 1},
      {"keypad Enter", 0, [](CMsgWnd& b) { Key(&b, Qt::Key_Enter); }, 1},
      {"Escape", 1, [](CMsgWnd& b) { Key(&b, Qt::Key_Escape); }, 0},
      // The focus starts on the confirm button, so Enter there answers yes.
      {"Enter on the focused control", 1,
       [](CMsgWnd& b) {
         EXPECT_EQ(b.focusWidget(), Find(b, "confirm_btn"));
         if (b.focusWidget() != nullptr) Key(b.focusWidget(), Qt::Key_Return);
       },
       1},
  };
  for (const AnswerCase& c : cases) {
    AnswerEveryBoxWith(c.act);
    EXPECT_EQ(ShowMessage(nullptr, {}, QStringLiteral("message_text_22"), 96, 1, c.buttons),
              c.expected)
        << c.what;
  }
}

TEST_F(MsgWndTest, EnterDoesNotConfirmWhenTheConfirmButtonIsHidden) {
  test::UseSkin(test::DataDir(), QStringLiteral("lan_a.xml"));  // the layout hides "confirm_btn"
  AnswerEveryBoxWith([](CMsgWnd& b) {
    Key(&b, Qt::Key_Return);
    EXPECT_FALSE(b.IsClosed());
    Key(&b, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowMessage(nullptr, {}, QStringLiteral("plain"), 96, 0, 2), 0);
}

TEST_F(MsgWndTest, ASystemCloseEndsTheBoxButNotTheProgramsMessageLoop) {
  int result = -1;
  const int loopCode = test::RunInMessageLoop([&] {
    AnswerEveryBoxWith([](CMsgWnd& b) { b.close(); });
    result = ShowMessage(nullptr, {}, QStringLiteral("message_text_7"), 96, 1, 0);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(loopCode, 7) << "the program's loop ended with the box";
}

TEST_F(MsgWndTest, AnOwnerDeletedWhileTheBoxIsOpenAnswersCancel) {
  auto* owner = new QWidget();
  owner->resize(400, 300);
  owner->show();
  AnswerEveryBoxWith([owner](CMsgWnd&) { delete owner; });
  EXPECT_EQ(ShowMessage(owner, {}, QStringLiteral("message_text_22"), 96, 1, 1), 0);
}

// ------------------------------------------------------------ responder

TEST_F(MsgWndTest, AResponderAnswersWithoutShowingTheBox) {
  struct Case {
    int answer;
    int expected;
  };
  for (const Case c : {Case{1, 1}, Case{0, 0}, Case{42, 0}, Case{-7, 0}}) {
    QPointer<CMsgWnd> seen;
    bool wasVisible = true;
    SetMessageResponder([&](const MessageRequest& r) {
      seen = r.window;
      wasVisible = r.window->isVisible();
      return c.answer;
    });
    EXPECT_EQ(ShowMessage(nullptr, {}, QStringLiteral("message_text_4"), 96, 1, 1), c.expected)
        << c.answer;
    EXPECT_FALSE(wasVisible);
    test::FlushDeletes();
    EXPECT_TRUE(seen.isNull()) << "the box outlived its run";
  }
}

TEST_F(MsgWndTest, TheResponderSeesTheRequestAndTheBoxCentredOverItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 80, 520, 420);  // inside the offscreen screen (800 x 600)
  owner.show();
  MessageRequest seen;
  QRect boxRect;
  SetMessageResponder([&](const MessageRequest& r) {
    seen = r;
    boxRect = r.window->frameGeometry();
    return 1;
  });
  EXPECT_EQ(ShowMessage(&owner, {}, QStringLiteral("KB_Update_Text"), 96, 1, 1), 1);
  EXPECT_EQ(seen.owner, &owner);
  EXPECT_EQ(seen.text, QStringLiteral("KB_Update_Text"));
  EXPECT_TRUE(seen.textIsLanguageId);
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_EQ(seen.dpi, 96);
  const QPoint delta = boxRect.center() - owner.frameGeometry().center();
  EXPECT_LE(delta.manhattanLength(), 2) << "box " << boxRect.x() << "," << boxRect.y();
}

// ------------------------------------------------------ buttons and text

TEST_F(MsgWndTest, ButtonModesShowTheButtonsOrKeepTheLayouts) {
  // The fixture layout hides "confirm_btn" and shows "cancel_btn".
  test::UseSkin(test::DataDir(), QStringLiteral("lan_a.xml"));
  struct Case {
    int buttons;
    bool confirm;
    bool cancel;
  };
  const Case cases[] = {
      {0, true, false}, {1, true, true}, {2, false, true}, {-1, false, true}, {99, false, true}};
  for (const Case& c : cases) {
    bool confirm = false;
    bool cancel = false;
    SetMessageResponder([&](const MessageRequest& r) {
      confirm = Find(*r.window, "confirm_btn")->IsVisible();
      cancel = Find(*r.window, "cancel_btn")->IsVisible();
      return 0;
    });
    (void)ShowMessage(nullptr, {}, {}, 96, 0, c.buttons);
    EXPECT_EQ(confirm, c.confirm) << "buttons " << c.buttons;
    EXPECT_EQ(cancel, c.cancel) << "buttons " << c.buttons;
  }
}

TEST_F(MsgWndTest, TextIsALanguageIdOrPlainAndEmptyKeepsTheLayouts) {
  test::UseSkin(test::DataDir(), QStringLiteral("lan_a.xml"));
  struct Case {
    const char* title;
    const char* text;
    int isId;
    const char* shownTitle;
    const char* shownText;
  };
  const Case cases[] = {
      {"", "message_text_5", 1, "layout title", "name taken (A)"},
      {"", "message_text_5", 0, "layout title", "message_text_5"},
      {"", "Does not fit: 12", 0, "layout title", "Does not fit: 12"},
      {"Heads up", "", 1, "Heads up", "layout text"},
      {"", "", 0, "layout title", "layout text"},
      // An id the language lacks shows the id itself: visible, harmless.
      {"", "no_such_text", 1, "layout title", "no_such_text"},
  };
  for (const Case& c : cases) {
    QString title;
    QString text;
    SetMessageResponder([&](const MessageRequest& r) {
      title = Find(*r.window, "MessageTitle")->GetText();
      text = Find(*r.window, "MessageText")->GetText();
      return 0;
    });
    (void)ShowMessage(nullptr, QString::fromUtf8(c.title), QString::fromUtf8(c.text), 96, c.isId,
                      0);
    EXPECT_EQ(title, QString::fromUtf8(c.shownTitle)) << c.text;
    EXPECT_EQ(text, QString::fromUtf8(c.shownText)) << c.text;
  }
}

TEST_F(MsgWndTest, ALanguageTextFollowsALanguageChangeWhileOpenButPlainTextStays) {
  test::UseSkin(test::DataDir(), QStringLiteral("lan_a.xml"));
  for (const int isId : {1, 0}) {
    QString shown;
    SetMessageResponder([&](const MessageRequest& r) {
      auto& resources = CResourceManager::GetInstance();
      EXPECT_TRUE(resources.LoadLanguage(QStringLiteral("lan_b.xml")));
      resources.ReloadText();
      shown = Find(*r.window, "MessageText")->GetText();
      EXPECT_TRUE(resources.LoadLanguage(QStringLiteral("lan_a.xml")));
      resources.ReloadText();
      return 0;
    });
    (void)ShowMessage(nullptr, {}, QStringLiteral("message_text_5"), 96, isId, 0);
    EXPECT_EQ(shown, isId ? QStringLiteral("name taken (B)") : QStringLiteral("message_text_5"));
  }
}

// ------------------------------------------------------------------ DPI

TEST_F(MsgWndTest, TheOwnersDpiIsTakenOrFallsBackTo96ForEveryWindow) {
  struct Case {
    int ownerDpi;
    int otherBefore;  // another window of the program
    int box;
    int otherAfter;
    bool errorLine;
  };
  const Case cases[] = {
      {100, 144, 96, 96, true},  // not in the list: 96 everywhere, with the debug line
      {0, 144, 96, 96, true},     {-96, 120, 96, 96, true},
      {96, 144, 96, 144, false},  // the box's own DPI: nothing changes, anywhere
      {144, 96, 144, 144, false}, {48, 192, 48, 48, false},
      {192, 96, 192, 192, false},
  };
  for (const Case& c : cases) {
    auto other = std::make_unique<CMsgWnd>();
    ASSERT_TRUE(other->Create(nullptr, QStringLiteral("other")));
    other->SetDPI(c.otherBefore);
    int box = 0;
    int otherNow = 0;
    SetMessageResponder([&](const MessageRequest& r) {
      box = r.window->GetPaintManager().GetDPI();
      otherNow = other->GetPaintManager().GetDPI();
      return 0;
    });
    test::DebugCapture capture;
    (void)ShowMessage(nullptr, {}, QStringLiteral("message_text_5"), c.ownerDpi, 1, 0);
    EXPECT_EQ(box, c.box) << "owner DPI " << c.ownerDpi;
    EXPECT_EQ(otherNow, c.otherAfter) << "owner DPI " << c.ownerDpi;
    EXPECT_EQ(capture.Has(QStringLiteral("MSG_WND DPI SET ERROR")), c.errorLine)
        << "owner DPI " << c.ownerDpi;
    other->Close();
    other.reset();
    test::FlushDeletes();
  }
}

TEST_F(MsgWndTest, ADpiChangeOfTheScreenRescalesTheOpenBox) {
  int before = 0;
  int after = 0;
  int widthBefore = 0;
  int widthAfter = 0;
  SetMessageResponder([&](const MessageRequest& r) {
    before = r.window->GetPaintManager().GetDPI();
    widthBefore = r.window->width();
    (void)r.window->SendMessage(kWmDpiChanged, 144, 0);
    after = r.window->GetPaintManager().GetDPI();
    widthAfter = r.window->width();
    return 0;
  });
  (void)ShowMessage(nullptr, {}, QStringLiteral("message_text_5"), 96, 1, 0);
  EXPECT_EQ(before, 96);
  EXPECT_EQ(after, 144);
  EXPECT_EQ(widthAfter, widthBefore * 3 / 2);
}

// ------------------------------------------------------- shipped skin

TEST_F(MsgWndTest, EveryTextTheProgramShowsExistsInBothLanguages) {
  const char* ids[] = {"message_text_2", "message_text_4",    "message_text_5",   "message_text_6",
                       "message_text_7", "message_text_16",   "message_text_22",  "message_text_25",
                       "KB_Update_Text", "software_rev_text", "msg_confirm_text", "msg_cancel_text",
                       "msg_title_text"};
  auto& resources = CResourceManager::GetInstance();
  for (const char* language : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
    ASSERT_TRUE(resources.LoadLanguage(QString::fromLatin1(language)));
    // Nothing else answers: a missing text shows as its id.
    resources.SetTextQueryInterface([](const QString&) { return QString(); });
    for (const char* id : ids) {
      const QString text = resources.GetText(QString::fromLatin1(id));
      EXPECT_FALSE(text.isEmpty()) << language << " " << id;
      EXPECT_NE(text, QString::fromLatin1(id)) << language << " " << id;
    }
    // The upload message is a format for one number.
    EXPECT_TRUE(resources.FormatText(QStringLiteral("message_text_16"), 312)
                    .contains(QStringLiteral("312")))
        << language;
  }
}

// The box as the user sees it, at 96 and 144 DPI: the dark body, the accent
// confirm button and the text in the middle. With ORVIK_UI_SHOTS set to a
// folder the pictures are kept there for a look.
TEST_F(MsgWndTest, TheBoxLooksFinishedAt96And144Dpi) {
  for (const int dpi : {96, 144}) {
    QImage shot;
    QRect confirm;
    QRect text;
    SetMessageResponder([&](const MessageRequest& r) {
      r.window->show();
      test::Pump(30);
      shot = r.window->grab().toImage();
      CControlUI* button = Find(*r.window, "confirm_btn");
      confirm = QRect(button->mapTo(r.window, QPoint(0, 0)), button->size());
      CControlUI* label = Find(*r.window, "MessageText");
      text = QRect(label->mapTo(r.window, QPoint(0, 0)), label->size());
      return 0;
    });
    (void)ShowMessage(nullptr, {}, QStringLiteral("message_text_22"), dpi, 1, 1);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 440 * dpi / 96);
    const QString dir = qEnvironmentVariable("ORVIK_UI_SHOTS");
    if (!dir.isEmpty()) shot.save(dir + QStringLiteral("/msg_%1.png").arg(dpi));
    // Inside the pill, left of the text: the accent colour.
    const QColor accent =
        shot.pixelColor(confirm.left() + confirm.width() / 6, confirm.center().y());
    EXPECT_EQ(accent.name(), QStringLiteral("#2c6bed")) << dpi;
    // Below the buttons: the dark body.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 8).name(),
              QStringLiteral("#111217"))
        << dpi;
    // The message is drawn: some light pixels in its band.
    int light = 0;
    for (int x = text.left(); x <= text.right(); ++x) {
      for (int y = text.top(); y <= text.bottom(); ++y) {
        if (shot.pixelColor(x, y).lightness() > 150) ++light;
      }
    }
    EXPECT_GT(light, 50) << dpi;
  }
}

}  // namespace
}  // namespace orvik::ui
