#include "ui/windows/set_wnd.h"

#include <QKeyEvent>
#include <utility>

#include "platform/app_messages.h"
#include "ui/framework/combo.h"
#include "ui/framework/containers.h"
#include "ui/framework/list.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {
namespace {

constexpr int kItemHeight = 30;

}  // namespace

CSetWnd::CSetWnd(WindowImplBase* owner, std::vector<settings::LanguageEntry> languages,
                 int languageIndex)
    : owner_(owner), languages_(std::move(languages)), languageIndex_(languageIndex) {
  SetDPIErrorLine(QStringLiteral("SET_WND DPI SET ERROR"));
}

void CSetWnd::InitWindow() {
  languageCombo_ = qobject_cast<CComboUI*>(pm_.FindControl(QStringLiteral("Language_combox_info")));
  resize(pm_.Scale(QSize(630, 500)));
  FillLanguages();
}

void CSetWnd::SetDPI(int dpi) {
  (void)pm_.SetDPI(dpi);
}

void CSetWnd::FillLanguages() {
  if (!languageCombo_) return;
  languageCombo_->RemoveAll();
  for (const settings::LanguageEntry& entry : languages_) {
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kItemHeight);
    item->SetText(QString::fromStdString(entry.text.empty() ? entry.name : entry.text));
    // An entry the program cannot switch to is listed in its place, greyed.
    item->SetEnabled(entry.Usable());
    if (!languageCombo_->Add(item)) delete item;
  }
  if (languageIndex_ >= 0 && languageIndex_ < languageCombo_->GetCount()) {
    (void)languageCombo_->SelectItem(languageIndex_, false, false);
  }
}

void CSetWnd::ShowPage(int page) {
  if (auto* pages = qobject_cast<CTabLayoutUI*>(pm_.FindControl(QStringLiteral("set_pages")))) {
    (void)pages->SelectItem(page);
  }
}

void CSetWnd::Notify(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  const QString name = msg.pSender->GetName();
  const auto is = [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
  if (msg.sType == QLatin1String("click")) {
    if (is("closebtn") || is("laterbtn")) {
      Close(0);
    } else if (is("minbtn")) {
      showMinimized();
    } else if (is("maxbtn")) {
      showMaximized();
    } else if (is("restorebtn")) {
      showNormal();
    }
    // "menubtn" and "homepage_btn" have nothing to do; the update buttons
    // come with the update check.
    return;
  }
  if (msg.sType == QLatin1String("selectchanged")) {
    if (is("set_tab_general")) ShowPage(0);
    if (is("set_tab_update")) ShowPage(1);
    return;
  }
  if (msg.sType == QLatin1String("itemselect") && is("Language_combox_info") && languageCombo_) {
    chosen_ = languageCombo_->GetCurSel();
    if (!owner_.isNull() && chosen_ >= 0) {
      (void)owner_->SendMessage(MSG_LANGUAGE_CHANGED, static_cast<uintptr_t>(chosen_), 0);
    }
  }
}

intptr_t CSetWnd::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                      bool& handled) {
  if (msg == MSG_LANGUAGE_CHANGED) {
    // The texts changed under this window: lay it out again.
    handled = true;
    pm_.NeedUpdate();
    return 0;
  }
  if (msg == kWmDpiChanged) {
    handled = true;
    SetDPI(static_cast<int>(wParam));
    pm_.ResetDPIAssets();
    return 0;
  }
  // A system close (kWmClose) stays unhandled, so the base closes this
  // window with 0: the program keeps running.
  return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
}

void CSetWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    Close(0);
    return;
  }
  WindowImplBase::keyPressEvent(event);
}

}  // namespace orvik::ui
