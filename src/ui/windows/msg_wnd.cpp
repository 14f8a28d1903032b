#include "ui/windows/msg_wnd.h"

#include <QKeyEvent>
#include <QPointer>
#include <utility>

#include "ui/framework/button.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

namespace {

MessageResponder& Responder() {
  static MessageResponder responder;
  return responder;
}

bool SenderIs(const TNotifyUI& msg, const char* name) {
  return msg.pSender != nullptr &&
         msg.pSender->GetName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

void SetMessageResponder(MessageResponder responder) {
  Responder() = std::move(responder);
}

CMsgWnd::CMsgWnd() {
  SetDPIErrorLine(QStringLiteral("MSG_WND DPI SET ERROR"));
}

void CMsgWnd::InitWindow() {
  closeBtn_ = pm_.FindControl(QStringLiteral("closebtn"));
  // Enter answers the question: the focus starts on "confirm_btn" and the
  // title-bar close button never takes it.
  if (closeBtn_ != nullptr) closeBtn_->setFocusPolicy(Qt::NoFocus);
  if (CControlUI* confirm = pm_.FindControl(QStringLiteral("confirm_btn"))) confirm->setFocus();
}

void CMsgWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != QLatin1String("click")) return;
  if (closeBtn_ != nullptr && msg.pSender == closeBtn_) {
    Close(0);
  } else if (SenderIs(msg, "confirm_btn")) {
    Close(1);
  } else if (SenderIs(msg, "cancel_btn")) {
    Close(0);
  }
}

intptr_t CMsgWnd::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                      bool& handled) {
  if (msg == kWmDpiChanged) {
    handled = true;
    (void)pm_.SetDPI(static_cast<int>(wParam));  // a value outside the list gives 96
    pm_.ResetDPIAssets();
    pm_.LayoutRoot();
    return 0;
  }
  // A system close (kWmClose) stays unhandled: the base then closes this box
  // with 0, and nothing else.
  return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
}

void CMsgWnd::OnFinalMessage() {
  deleteLater();
}

void CMsgWnd::SetTitle(const QString& title) {
  if (title.isEmpty()) return;
  if (CControlUI* label = pm_.FindControl(QStringLiteral("MessageTitle"))) label->SetText(title);
}

void CMsgWnd::SetMessageText(const QString& text, bool isLanguageId) {
  if (text.isEmpty()) return;
  CControlUI* label = pm_.FindControl(QStringLiteral("MessageText"));
  if (label == nullptr) return;
  if (isLanguageId) {
    label->SetTextId(text);
  } else {
    label->SetText(text);
  }
}

void CMsgWnd::ApplyButtons(int buttons) {
  if (buttons != kMsgButtonsConfirm && buttons != kMsgButtonsConfirmCancel) return;
  if (CControlUI* confirm = pm_.FindControl(QStringLiteral("confirm_btn"))) {
    confirm->SetVisible(true);
  }
  if (CControlUI* cancel = pm_.FindControl(QStringLiteral("cancel_btn"))) {
    cancel->SetVisible(buttons == kMsgButtonsConfirmCancel);
  }
  pm_.LayoutRoot();
}

void CMsgWnd::ApplyOwnerDpi(int dpi) {
  if (dpi == pm_.GetDPI()) return;
  (void)pm_.SetDPI(dpi);  // writes the error line and takes 96 for a value outside the list
  CPaintManagerUI::SetAllDPI(pm_.GetDPI());
}

void CMsgWnd::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Only a shown confirm button can answer yes.
      auto* confirm = qobject_cast<CButtonUI*>(pm_.FindControl(QStringLiteral("confirm_btn")));
      if (confirm != nullptr && confirm->isVisible()) (void)confirm->Activate();
      event->accept();
      return;
    }
    case Qt::Key_Escape:
      event->accept();
      Close(0);
      return;
    default:
      WindowImplBase::keyPressEvent(event);
  }
}

int32_t ShowMessage(QWidget* owner, const QString& title, const QString& text, int dpi,
                    int textIsLanguageId, int buttons) {
  QPointer<CMsgWnd> wnd(new CMsgWnd());
  if (!wnd->Create(owner, QStringLiteral("msgwnd"), Qt::Tool)) {
    delete wnd.data();
    return 0;
  }
  wnd->SetTitle(title);
  wnd->SetMessageText(text, textIsLanguageId != 0);
  wnd->ApplyOwnerDpi(dpi);
  wnd->ApplyButtons(buttons);
  wnd->CenterWindow();

  int result = kMessageRunModal;
  // A copy: the responder may replace itself while it runs.
  if (MessageResponder responder = Responder()) {
    MessageRequest request;
    request.owner = owner;
    request.title = title;
    request.text = text;
    request.dpi = dpi;
    request.textIsLanguageId = textIsLanguageId != 0;
    request.buttons = buttons;
    request.window = wnd.data();
    result = responder(request);
  }
  // Plain pointers taken from the guard: GCC 12 cannot see that a QPointer
  // tested non-null stays so and warns inside the inlined atomic load.
  if (CMsgWnd* box = wnd.data(); result == kMessageRunModal && box && !box->IsClosed()) {
    result = box->ShowModal();
  }
  result = result == 1 ? 1 : 0;
  // The box deletes itself from the event loop once closed (OnFinalMessage).
  if (CMsgWnd* box = wnd.data(); box && !box->IsClosed()) box->Close(result);
  return result;
}

}  // namespace orvik::ui
