// The settings window: the interface language and the update page. The main
// window opens it modally from its settings button (near its own settings
// button) or from "setwnd_menu" and message MSG_OPEN_SETTINGS (centred),
// one at a time (see CMainWnd::OpenSettings). Choosing a language sends
// MSG_LANGUAGE_CHANGED with the list index to the main window, which
// applies it and sends MSG_LANGUAGE_CHANGED back when it has.
#pragma once

#include <QPointer>
#include <QString>
#include <vector>

#include "settings/languages.h"
#include "ui/framework/window_base.h"

namespace orvik::ui {

class CComboUI;

class CSetWnd : public WindowImplBase {
  Q_OBJECT
 public:
  // owner receives the language choice; languageIndex is the language the
  // list shows as chosen.
  CSetWnd(WindowImplBase* owner, std::vector<settings::LanguageEntry> languages, int languageIndex);

  QString GetWindowClassName() const override { return QStringLiteral("SetWnd"); }
  QString GetSkinFile() override { return QStringLiteral("XML_SETWND"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               bool& handled) override;

  // The DPI the window is drawn at: 48, 72, 96, 120, 144, 168 or 192; any
  // other value writes "SET_WND DPI SET ERROR" and takes 96.
  void SetDPI(int dpi);
  // The list index chosen last in this window; -1 before a choice.
  int ChosenIndex() const { return chosen_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillLanguages();
  void ShowPage(int page);

  QPointer<WindowImplBase> owner_;
  std::vector<settings::LanguageEntry> languages_;
  int languageIndex_ = -1;
  int chosen_ = -1;
  CComboUI* languageCombo_ = nullptr;
};

}  // namespace orvik::ui
