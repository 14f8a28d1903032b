#include "ui/panels/mp_device_power.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ui/framework/progress.h"

namespace orvik::ui {

namespace {

// Device kinds as the device tables number them.

constexpr size_t kStatusBlockSize = 64;

struct PhoneType {
  uint8_t code;
  const char* tipId;
  const char* image;
};

// The phone lying on the mouse pad's charger, as the pad reports it.
constexpr std::array<PhoneType, 3> kPhoneTypes = {{
    {1, "Phone_type_iphone", "file='power/Phone_type_iphone.png'"},
    {2, "Phone_type_samsung", "file='power/Phone_type_samsung.png'"},
    {3, "Phone_type_other", "file='power/Phone_type_other.png'"},
}};
constexpr PhoneType kNoPhone = {0, "Phone_type_no_device", "file='power/Phone_type_no_device.png'"};

}  // namespace

CMpDevicePowerUI::CMpDevicePowerUI(QWidget* parent) : CHorizontalLayoutUI(parent) {}

QString CMpDevicePowerUI::GetClass() const {
  return QStringLiteral("MpDevicePower");
}

void CMpDevicePowerUI::SetKind(hid::DeviceKind kind) {
  kind_ = kind;
  ShowPhoneForKind();
}

// Only the mouse pad has a phone charger to report on.
void CMpDevicePowerUI::ShowPhoneForKind() {
  if (phone_ != nullptr) phone_->SetVisible(kind_ == hid::DeviceKind::MousePad);
}

void CMpDevicePowerUI::ShowPowerLayout(bool shown) {
  if (layout_ != nullptr) layout_->SetVisible(shown);
}

void CMpDevicePowerUI::ShowStatus(const uint8_t* block, size_t length) {
  // Devices send blocks of different lengths (the headset only six bytes);
  // what a block does not carry reads as zero.
  std::array<uint8_t, kStatusBlockSize> status{};
  if (block != nullptr) std::memcpy(status.data(), block, std::min(length, status.size()));

  // A level above 100 would drive the progress below its range and print a
  // charge the battery cannot have.
  const int level = std::clamp<int>(status[0], 0, 100);
  auto* progress = qobject_cast<CProgressUI*>(progress_);
  // The progress shows the used part of the battery.
  if (progress != nullptr) progress->SetValue(100 - level);
  if (value_ != nullptr) value_->SetText(QStringLiteral("%1%2").arg(level).arg(QLatin1Char('%')));

  if (hid::ObjectKind(kind_) == hid::DeviceKind::Mouse) {
    wireless_ = status[3] != 0;
    if (wirelessLogo_ != nullptr) wirelessLogo_->SetVisible(wireless_);
  }

  auto showProgress = [this](bool shown) {
    if (progress_ != nullptr) progress_->SetVisible(shown);
  };
  auto setStatusImage = [this](const char* image) {
    if (status_ != nullptr) status_->SetBkImage(QString::fromLatin1(image));
  };
  switch (status[1]) {
    case 0:  // on battery
      showProgress(true);
      setStatusImage("file='power/powered.png'");
      break;
    case 1:  // charging; a wireless mouse charges on its cable, so no level is shown
      if (wireless_) {
        showProgress(false);
        setStatusImage("file='power/wuxian_powering.png'");
      } else {
        showProgress(true);
        setStatusImage("file='power/powering.png'");
      }
      break;
    case 2:  // full
      showProgress(true);
      setStatusImage("file='power/power.png'");
      break;
    default:  // a state this program does not know: leave the display as it is
      break;
  }

  if (kind_ == hid::DeviceKind::MousePad) {
    const PhoneType* phone = &kNoPhone;
    for (const PhoneType& type : kPhoneTypes) {
      if (type.code == status[5]) phone = &type;
    }
    if (phone_ != nullptr) {
      phone_->SetToolTipId(QString::fromLatin1(phone->tipId));
      phone_->SetBkImage(QString::fromLatin1(phone->image));
    }
  }
}

void CMpDevicePowerUI::FindParts() {
  auto findChild = [this](const QString& childName) -> CControlUI* {
    for (CControlUI* control : findChildren<CControlUI*>()) {
      if (control->GetName() == childName) return control;
    }
    return nullptr;
  };
  value_ = findChild(QStringLiteral("device_power_value"));
  wirelessLogo_ = findChild(QStringLiteral("device_wuxian_logo"));
  progress_ = findChild(QStringLiteral("device_Power_progress"));
  status_ = findChild(QStringLiteral("device_power_status"));
  phone_ = findChild(QStringLiteral("device_phone_type"));
  layout_ = findChild(QStringLiteral("device_power_Layout"));
}

void CMpDevicePowerUI::DoInit() {
  CHorizontalLayoutUI::DoInit();
  FindParts();
  ShowPhoneForKind();
}

}  // namespace orvik::ui
