// The device manager: owns the drivers, their bar items and power
// indicators (all made at start, as the device bar needs them) and their
// pages (built when the device first arrives). It binds arrival and removal
// to the drivers (open, attach, close) and tells the main window what the
// outcome means for the bar; the window keeps its messages and routing.
//
// Which names of the device layer live where:
//   CCorvaneUSBDevice       devices/corvane_usb_device.h: the driver base
//                           (channel, state, sequences, threads, worker);
//                           its page part is ui/pages/device_page.h
//                           (CDevicePageUI, whose class name is its
//                           driver's: "CorvaneUSBDevice" without one)
//   CCorvaneKeyboardDevice  devices/corvane_keyboard_device.h: the keyboard
//                           driver; its page part is ui/pages/keyboard_page.h
//                           (CKeyboardPageUI, layout tag "CorvaneKeyboardDevice")
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "devices/corvane_usb_device.h"
#include "devices/device_host.h"
#include "hid/device_binding.h"
#include "hid/discovery.h"
#include "ui/framework/paint_manager.h"
#include "ui/pages/device_page.h"

namespace orvik::ui {

class CContainerUI;
class CTabLayoutUI;
class CDeviceOptionUI;
class CMpDevicePowerUI;
class WindowImplBase;

class CDeviceManager {
 public:
  using CreateControl = CPaintManagerUI::CreateControlCallback;

  // platform: where the drivers open their interfaces (null: the current
  // platform). window: where the drivers' messages are posted.
  CDeviceManager(platform::HidPlatform* platform, WindowImplBase* window);
  ~CDeviceManager();
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;

  // A driver, a bar item in bar and a power indicator in powers for every
  // option row whose model is supported and whose kind has a driver; pages
  // go into pages later. Rows of a driven kind that cannot bind a device are
  // told on stderr (RefusedOptionRows). Returns the number of devices.
  size_t Create(CPaintManagerUI& pm, CContainerUI* bar, CTabLayoutUI* pages,
                CTabLayoutUI* powers, CreateControl create);

  size_t Count() const { return devices_.size(); }
  devices::CCorvaneUSBDevice* Driver(size_t index) const;
  // The page; null until the device first arrived.
  CDevicePageUI* Page(size_t index) const;
  CDeviceOptionUI* Item(size_t index) const;
  std::vector<devices::CCorvaneUSBDevice*> Drivers() const;
  std::vector<CDeviceOptionUI*> Items() const;
  std::vector<CMpDevicePowerUI*> PowerIndicators() const;
  // The page of device index, built from its layout when it has none yet.
  CDevicePageUI* EnsurePage(size_t index);

  // The slot has just been bound or freed. A device whose channel opened
  // has its page built before it is shown.
  hid::BindOutcome OnArrival(const hid::SlotList& slotList, size_t slot);
  hid::BindOutcome OnRemoval(const hid::SlotList& slotList, size_t slot);
  // Closes device index's channels while another program talks to the
  // device (its firmware updater); an arrival takes it back. False when the
  // channel was not open.
  bool Release(size_t index);

  // Stops every driver's threads (before the window and its pages go),
  // once they finished what was asked, within devices::kShutdownGraceMs
  // for all of them together.
  void Shutdown();

 private:
  void TellKindsNotShown();
  class Host;
  struct Device {
    std::unique_ptr<devices::CCorvaneUSBDevice> driver;
    std::unique_ptr<Host> host;
    CDeviceOptionUI* item = nullptr;
    CMpDevicePowerUI* power = nullptr;
    CDevicePageUI* page = nullptr;
    QString pageLayout;
  };
  std::vector<hid::BindableDevice*> Bindables() const;

  platform::HidPlatform* platform_;
  WindowImplBase* window_;
  CPaintManagerUI* pm_ = nullptr;
  CTabLayoutUI* pages_ = nullptr;
  CreateControl create_;
  std::vector<Device> devices_;
};

}  // namespace orvik::ui
