// The program's message box: every question and error shown to the user goes
// through ShowMessage, which blocks its caller until the box is closed.
//
// Results: 1 when "confirm_btn" was pressed (or Enter while it is shown), 0
// for "cancel_btn", "closebtn", Escape, a system close, or an owner that
// went away while the box was open.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "ui/framework/window_base.h"

namespace orvik::ui {

class CMsgWnd;

// Button modes of ShowMessage.
inline constexpr int kMsgButtonsConfirm = 0;        // "confirm_btn" only
inline constexpr int kMsgButtonsConfirmCancel = 1;  // both buttons
// Any other value keeps the visibility the layout gives the buttons.

// What a responder sees: the arguments of ShowMessage and the box itself,
// built, with its texts, buttons and DPI applied, but not shown yet.
struct MessageRequest {
  QWidget* owner = nullptr;
  QString title;
  QString text;
  int dpi = 96;
  bool textIsLanguageId = false;
  int buttons = 0;
  CMsgWnd* window = nullptr;
};

// A responder returns the box's result (0 or 1, given back to the caller
// without showing the box), or kMessageRunModal to let the box run as usual
// (a test that queued input for the box). Anything else counts as 0.
inline constexpr int kMessageRunModal = -1;
using MessageResponder = std::function<int(const MessageRequest&)>;

// Installs a process-wide responder that answers every box, so flows that
// ask questions run without a person (tests, scripted runs). An empty
// function removes it. UI thread.
void SetMessageResponder(MessageResponder responder);

class CMsgWnd : public WindowImplBase {
  Q_OBJECT
 public:
  CMsgWnd();

  QString GetWindowClassName() const override { return QStringLiteral("MsgWnd"); }
  QString GetSkinFile() override { return QStringLiteral("XML_MSG"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               bool& handled) override;
  void OnFinalMessage() override;

  // An empty title or text leaves the layout's own text in place. With
  // isLanguageId the text is a language text id, shown in the current
  // language and following later language changes.
  void SetTitle(const QString& title);
  void SetMessageText(const QString& text, bool isLanguageId);
  void ApplyButtons(int buttons);
  // The owner's DPI: a value the window already has changes nothing; an
  // allowed one is taken; any other writes "MSG_WND DPI SET ERROR" and
  // gives 96. The result is then set on every window of the program, so
  // the owner and its box stay at one scale.
  void ApplyOwnerDpi(int dpi);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CControlUI* closeBtn_ = nullptr;
};

// Shows the box over owner (centred on it) and returns its result. title
// and text may be empty (the layout's texts stay); textIsLanguageId
// non-zero makes text a language text id. -1 never comes back: a box that
// cannot be built or run answers 0, as a cancel would.
int32_t ShowMessage(QWidget* owner, const QString& title, const QString& text, int dpi,
                    int textIsLanguageId, int buttons);

}  // namespace orvik::ui
