// The notification-area icon of the program: an icon with a tip that
// reports left and right clicks. Desktops without a notification area are
// common (a bare X server, a test run): there the icon is kept ready and
// every call is harmless; it shows once an area appears.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;

namespace orvik::ui {

class CTrayIcon : public QObject {
  Q_OBJECT
 public:
  CTrayIcon();
  ~CTrayIcon() override;
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // Whether the desktop offers a notification area now.
  static bool IsAvailable();

  // Makes the icon and shows it. Returns whether it is visible to the user
  // now, i.e. false without a notification area (the icon still appears
  // when one starts later).
  bool Create(const QIcon& icon, const QString& tip);
  // Hides the icon and lets it go; Create can make it again.
  void Remove();
  bool IsCreated() const { return icon_ != nullptr; }

  void SetTip(const QString& tip);
  QString GetTip() const { return tip_; }
  void SetIcon(const QIcon& icon);
  bool Show();
  void Hide();
  bool IsVisible() const;

  // Called on the UI thread after a left click (activation) or a right
  // click (context request). Double and middle clicks call nothing.
  void SetLeftClickHandler(std::function<void()> handler) { onLeft_ = std::move(handler); }
  void SetRightClickHandler(std::function<void()> handler) { onRight_ = std::move(handler); }

  // The Qt icon, for tests that stand in for the desktop; nullptr before
  // Create or after Remove.
  QSystemTrayIcon* GetNative() const { return icon_; }

 private:
  void OnActivated(int reason);

  QSystemTrayIcon* icon_ = nullptr;
  QIcon iconImage_;
  QString tip_;
  std::function<void()> onLeft_;
  std::function<void()> onRight_;
};

}  // namespace orvik::ui
