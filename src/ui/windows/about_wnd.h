// The about window: the product, the software's version line and the title
// bar of the program's small windows. The main window opens it modally from
// "about_menu" and keeps it while it is open (see CMainWnd::OpenAbout).
#pragma once

#include <QString>

#include "ui/framework/window_base.h"

namespace orvik::ui {

// The version the about window shows after the language text
// "software_rev_text"; the same text as the application row of the update
// table.
inline constexpr char kAppVersionText[] = "V1.0.1.2";

class CAboutWnd : public WindowImplBase {
  Q_OBJECT
 public:
  explicit CAboutWnd(QString versionText = QString::fromLatin1(kAppVersionText));

  QString GetWindowClassName() const override { return QStringLiteral("AboutWnd"); }
  QString GetSkinFile() override { return QStringLiteral("XML_ABOUT"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               bool& handled) override;

  // "software_ver_label": the current language's text of "software_rev_text"
  // followed directly by the version text (the language text carries its
  // own separator).
  void UpdateVersionLine();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // "maxbtn" while the window is normal, "restorebtn" while it is maximised.
  void SyncMaxRestore();

  QString versionText_;
  CControlUI* closeBtn_ = nullptr;
  CControlUI* maxBtn_ = nullptr;
  CControlUI* restoreBtn_ = nullptr;
  CControlUI* minBtn_ = nullptr;
  CControlUI* menuBtn_ = nullptr;
};

}  // namespace orvik::ui
