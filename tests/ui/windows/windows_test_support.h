// Helpers of the message box and about window tests: the shipped skin or the
// fixture skin, answering a box with real input while it runs modally, and
// running the program's message loop around a modal window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/ui/framework/ui_test_support.h"
#include "ui/framework/control.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/windows/msg_wnd.h"

namespace orvik::ui::test {

inline QString SkinDir() {
  return QStringLiteral(ORVIK_SKIN_DIR);
}

// Points the program at a skin folder and loads its res.xml and a language.
inline void UseSkin(const QString& dir, const QString& language) {
  CResourceManager::GetInstance().Release();
  CPaintManagerUI::SetResourcePath(dir);
  ASSERT_TRUE(CResourceManager::GetInstance().LoadResource(QStringLiteral("res.xml")));
  ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(language));
}

// A press and release of the left button in the middle of the control.
inline void ClickControl(CControlUI* control) {
  ASSERT_NE(control, nullptr);
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

// Every box runs modally; once it is up, action gets it (as a person would
// act on it). The action runs from the box's modal loop.
inline void AnswerEveryBoxWith(std::function<void(CMsgWnd&)> action) {
  SetMessageResponder([action](const MessageRequest& request) {
    QPointer<CMsgWnd> box(request.window);
    QTimer::singleShot(0, [box, action] {
      if (!box.isNull()) action(*box);
    });
    // A box the action failed to close must not hang the test run.
    QTimer::singleShot(5000, request.window, [box] {
      ADD_FAILURE() << "the message box was left open";
      box->Close(-1);
    });
    return kMessageRunModal;
  });
}

// Runs the program's message loop while body runs from it, then lets the
// loop go on for a moment before quitting it with 7. Returns the loop's
// code: 7 unless something in body quit the loop early.
inline int RunInMessageLoop(std::function<void()> body) {
  // Timers of this call only: none of them can fire into a later loop.
  QTimer quit;
  quit.setSingleShot(true);
  QObject::connect(&quit, &QTimer::timeout, [] { CPaintManagerUI::QuitMessageLoop(7); });
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, [&] {
    body();
    quit.start(50);
  });
  start.start(0);
  return CPaintManagerUI::MessageLoop();
}

// Lets closed windows delete themselves.
inline void FlushDeletes() {
  Pump(30);
}

}  // namespace orvik::ui::test
