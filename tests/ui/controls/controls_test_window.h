// A shown window built from a layout text with the program's controls
// registered, recording every notification as "type:sender".
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "ui/controls/register_controls.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/paint_manager.h"
#include "ui_test_support.h"

namespace orvik::ui::test {

class ControlsWindow {
 public:
  // skinDir: the resource folder to build from; the fixture folder when empty.
  explicit ControlsWindow(const QString& xml, QSize size = {300, 200}, const QString& skinDir = {}) {
    ResetResources();
    if (!skinDir.isEmpty()) CPaintManagerUI::SetResourcePath(skinDir);
    RegisterProgramControls();
    pm.Init(&host);
    pm.SetWindowNotifier([this](TNotifyUI& msg) {
      notes << msg.sType + QLatin1Char(':') +
                   (msg.pSender != nullptr ? msg.pSender->GetName() : QString());
    });
    CDialogBuilder builder;
    root = builder.CreateFromText(xml, QStringLiteral("inline"), &pm);
    EXPECT_NE(root, nullptr) << builder.GetLastError().toStdString();
    if (root != nullptr) pm.AttachDialog(root);
    host.resize(size);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    pm.LayoutRoot();
    Pump(5);
    notes.clear();
  }
  ~ControlsWindow() { pm.SetWindowNotifier({}); }

  template <typename T>
  T* Find(const char* name) {
    auto* control = qobject_cast<T*>(pm.FindControl(QString::fromLatin1(name)));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  CPaintManagerUI pm;  // outlives the controls
  QWidget host;
  CControlUI* root = nullptr;
  QStringList notes;
};

}  // namespace orvik::ui::test
