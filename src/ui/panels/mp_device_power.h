// The power indicator of a device with a battery: charge level, charging
// state, wireless mark and (on the mouse pad) the phone on its charger.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

#include "hid/supported_devices.h"
#include "ui/framework/containers.h"

namespace orvik::ui {

class CMpDevicePowerUI : public CHorizontalLayoutUI {
  Q_OBJECT
 public:
  explicit CMpDevicePowerUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "MpDevicePower"

  // The kind decides which parts of the status block apply: the wireless
  // byte for the mouse (on its cable or through its receiver), the phone
  // type for the mouse pad, whose phone image is shown only then.
  void SetKind(hid::DeviceKind kind);
  hid::DeviceKind GetKind() const { return kind_; }
  void SetSecondValue(int value) { second_ = value; }
  // Shows or hides "device_power_Layout".
  void ShowPowerLayout(bool shown);
  // A status block of up to 64 bytes (shorter ones are zero-filled): byte 0
  // charge level in percent (clamped to 0..100), 1 charging state, 3 wireless
  // (mouse), 5 phone type (mouse pad).
  void ShowStatus(const uint8_t* block, size_t length);
  bool IsWireless() const { return wireless_; }

  void DoInit() override;

 private:
  void FindParts();
  void ShowPhoneForKind();

  hid::DeviceKind kind_ = hid::DeviceKind::None;
  int second_ = 0;
  bool wireless_ = false;
  CControlUI* value_ = nullptr;
  CControlUI* wirelessLogo_ = nullptr;
  CControlUI* progress_ = nullptr;
  CControlUI* status_ = nullptr;
  CControlUI* phone_ = nullptr;
  CControlUI* layout_ = nullptr;
};

}  // namespace orvik::ui
