#include "ui/windows/about_wnd.h"

#include <QEvent>
#include <QKeyEvent>
#include <utility>

#include "platform/app_messages.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

CAboutWnd::CAboutWnd(QString versionText) : versionText_(std::move(versionText)) {}

void CAboutWnd::InitWindow() {
  closeBtn_ = pm_.FindControl(QStringLiteral("closebtn"));
  maxBtn_ = pm_.FindControl(QStringLiteral("maxbtn"));
  restoreBtn_ = pm_.FindControl(QStringLiteral("restorebtn"));
  minBtn_ = pm_.FindControl(QStringLiteral("minbtn"));
  menuBtn_ = pm_.FindControl(QStringLiteral("menubtn"));
  UpdateVersionLine();
  SyncMaxRestore();
}

void CAboutWnd::UpdateVersionLine() {
  CControlUI* probe = pm_.FindControl(QStringLiteral("text_test"));
  CControlUI* line = pm_.FindControl(QStringLiteral("software_ver_label"));
  if (probe == nullptr || line == nullptr) return;
  probe->SetTextId(QStringLiteral("software_rev_text"));
  line->SetText(probe->GetText() + versionText_);
}

void CAboutWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != QLatin1String("click") || msg.pSender == nullptr) return;
  if (msg.pSender == closeBtn_) {
    Close(0);
  } else if (msg.pSender == minBtn_) {
    showMinimized();
  } else if (msg.pSender == maxBtn_) {
    showMaximized();
  } else if (msg.pSender == restoreBtn_) {
    showNormal();
  }
  // "menubtn" and "homepage_btn" have nothing to do yet.
}

intptr_t CAboutWnd::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                        bool& handled) {
  if (msg == MSG_LANGUAGE_CHANGED) {
    handled = true;
    // The version line was put together from a language text: build it again
    // in the new language.
    UpdateVersionLine();
    pm_.NeedUpdate();
    return 0;
  }
  // A system close (kWmClose) stays unhandled, so the base closes this window
  // with 0; the program keeps running.
  return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
}

void CAboutWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    Close(0);
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();  // nothing to confirm here
    return;
  }
  WindowImplBase::keyPressEvent(event);
}

void CAboutWnd::changeEvent(QEvent* event) {
  WindowImplBase::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) SyncMaxRestore();
}

void CAboutWnd::SyncMaxRestore() {
  const bool maximised = isMaximized();
  if (maxBtn_ != nullptr) maxBtn_->SetVisible(!maximised);
  if (restoreBtn_ != nullptr) restoreBtn_->SetVisible(maximised);
}

}  // namespace orvik::ui
