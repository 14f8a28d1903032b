#include "ui/framework/tray_icon.h"

#include <QSystemTrayIcon>

namespace orvik::ui {

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() {
  Remove();
}

bool CTrayIcon::IsAvailable() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CTrayIcon::Create(const QIcon& icon, const QString& tip) {
  iconImage_ = icon;
  tip_ = tip;
  if (icon_ == nullptr) {
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
  }
  icon_->setIcon(iconImage_);
  icon_->setToolTip(tip_);
  return Show();
}

void CTrayIcon::Remove() {
  if (icon_ == nullptr) return;
  icon_->hide();
  // Remove may be called from a click handler, inside the icon's own signal.
  icon_->disconnect(this);
  icon_->deleteLater();
  icon_ = nullptr;
}

void CTrayIcon::SetTip(const QString& tip) {
  tip_ = tip;
  if (icon_ != nullptr) icon_->setToolTip(tip);
}

void CTrayIcon::SetIcon(const QIcon& icon) {
  iconImage_ = icon;
  if (icon_ != nullptr) icon_->setIcon(icon);
}

bool CTrayIcon::Show() {
  if (icon_ == nullptr) return false;
  // Without an image Qt refuses to show the icon at all.
  if (!iconImage_.isNull()) icon_->show();
  return IsVisible();
}

void CTrayIcon::Hide() {
  if (icon_ != nullptr) icon_->hide();
}

bool CTrayIcon::IsVisible() const {
  return icon_ != nullptr && icon_->isVisible() && IsAvailable();
}

void CTrayIcon::OnActivated(int reason) {
  switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::Trigger:
      if (onLeft_) onLeft_();
      break;
    case QSystemTrayIcon::Context:
      if (onRight_) onRight_();
      break;
    default:
      break;
  }
}

}  // namespace orvik::ui
