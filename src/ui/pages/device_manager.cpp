#include "ui/pages/device_manager.h"

#include <chrono>
#include <string>
#include <vector>

#include "devices/device_registry.h"
#include "devices/device_tables.h"
#include "platform/app_messages.h"
#include "platform/debug_log.h"
#include "ui/framework/containers.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/window_base.h"
#include "ui/pages/register_pages.h"
#include "ui/panels/device_option.h"
#include "ui/panels/mp_device_power.h"

namespace orvik::ui {

namespace {

void Debug(const QString& line) { platform::DebugLine(platform::LogCategory::Ui, line.toStdString()); }

}  // namespace

// What a driver's threads reach of the UI: posted messages and the bar
// item's timers, both safe from any thread.
class CDeviceManager::Host : public devices::DeviceHost {
 public:
  Host(WindowImplBase* window, CDeviceOptionUI* item, size_t index)
      : window_(window), item_(item), index_(index) {}
  void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (window_) (void)window_->PostMessage(message, wParam, lParam);
  }
  void PostEvent(devices::DeviceEvent event, int value) override {
    if (window_) {
      (void)window_->PostMessage(MSG_DEVICE_EVENT, index_, devices::EncodeDeviceEvent(event, value));
    }
  }
  void StartTimer(uint32_t id, uint32_t elapseMs) override {
    if (item_) item_->StartTimer(id, elapseMs);
  }

 private:
  WindowImplBase* window_;
  CDeviceOptionUI* item_;
  size_t index_;
};

void CDeviceManager::TellKindsNotShown() {
  std::vector<kinds::DeviceKind> driven;
  for (const KindClasses& classes : DrivenKinds()) driven.push_back(classes.kind);
  // A driven kind's row that can never bind a device is a fault in the
  // kind's registration: said whether the log is on or not.
  for (const devices::RowRefusal& refusal : devices::RefusedOptionRows(driven)) {
    const std::string line = std::string("device kind ") + kinds::ToString(refusal.kind) +
                             ": option row " + std::to_string(refusal.optionRow) +
                             " refused, " + refusal.reason + "; its device gets no bar item";
    platform::NoticeOnce(platform::LogCategory::Devices, line, line);
  }
  for (const kinds::KindRegistration* kind : kinds::kDeviceKinds) {
    if (FindKindClasses(kind->kind) == nullptr) {
      Debug(QStringLiteral("device bar: no driver for the %1 yet")
                .arg(QString::fromLatin1(kinds::ToString(kind->kind))));
    }
  }
}

CDeviceManager::CDeviceManager(platform::HidPlatform* platform, WindowImplBase* window)
    : platform_(platform), window_(window) {}

CDeviceManager::~CDeviceManager() { Shutdown(); }

void CDeviceManager::Shutdown() {
  // Every driver finishes what was asked at the same time, against one
  // deadline: a device that answers nothing holds the exit no longer than
  // the grace, however many there are.
  for (Device& d : devices_) {
    if (d.driver) d.driver->BeginShutdown();
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(devices::kShutdownGraceMs);
  for (Device& d : devices_) {
    if (d.driver) d.driver->Shutdown(deadline);
  }
}

size_t CDeviceManager::Create(CPaintManagerUI& pm, CContainerUI* bar, CTabLayoutUI* pages,
                              CTabLayoutUI* powers, CreateControl create) {
  pm_ = &pm;
  pages_ = pages;
  create_ = std::move(create);
  TellKindsNotShown();
  const auto& options = devices::DeviceOptionTable();
  for (size_t row = 0; row < options.size(); ++row) {
    const KindClasses* classes = FindKindClasses(options[row].kind);
    if (!classes) continue;
    std::unique_ptr<devices::CCorvaneUSBDevice> driver =
        devices::CreateDriverForOptionRow(row, classes->createDriver, platform_, nullptr);
    if (!driver) continue;
    const devices::DeviceOptionEntry& option = devices::OwnOptionRow(row);
    const devices::DevicePageEntry& page =
        devices::DevicePageTable()[kinds::PageRowOf(*kinds::FindKind(driver->GetKind()))];

    CDialogBuilder builder;
    auto* power = dynamic_cast<CMpDevicePowerUI*>(builder.Create(
        QStringLiteral("XML/CustomControlXML/MpDevicePower.xml"), &pm, create_, powers));
    CControlUI* itemRoot = builder.Create(QString::fromLatin1(option.itemLayout), &pm, create_, bar);
    auto* item = dynamic_cast<CDeviceOptionUI*>(itemRoot);
    if (!item) {
      Debug(QStringLiteral("device bar: no bar item for %1").arg(QString::fromLatin1(option.kindName)));
      if (itemRoot) bar->Remove(itemRoot);
      if (power) powers->Remove(power);
      continue;
    }
    if (power) {
      power->SetKind(driver->GetKind());
      power->ShowPowerLayout(driver->GetPowerLevel() != 0);
    }
    item->Select(false);
    item->SetSelectGroup(QString::fromLatin1(option.selectGroup));
    item->SetPowerBinding(QString::fromLatin1(option.powerSwitchName),
                          power ? powers->GetItemIndex(power) : -1);
    item->SetKindAndSubtype(driver->GetKind(), option.subtype);
    item->ShowItem(false);

    Device d;
    d.host = std::make_unique<Host>(window_, item, devices_.size());
    driver->SetHost(d.host.get());
    d.driver = std::move(driver);
    d.item = item;
    d.power = power;
    d.pageLayout = QString::fromLatin1(page.pageLayout);
    devices_.push_back(std::move(d));
  }
  Debug(QStringLiteral("device bar: %1 devices").arg(devices_.size()));
  return devices_.size();
}

CDevicePageUI* CDeviceManager::EnsurePage(size_t index) {
  if (index >= devices_.size()) return nullptr;
  Device& d = devices_[index];
  if (d.page || !pm_ || !pages_) return d.page;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(d.pageLayout, pm_, create_, pages_);
  auto* page = dynamic_cast<CDevicePageUI*>(root);
  if (!page) {
    Debug(QStringLiteral("device page: %1 has no page").arg(d.pageLayout));
    if (root) pages_->Remove(root);
    return nullptr;
  }
  page->SetDriver(d.driver.get());
  page->SetPageXml(d.pageLayout);
  page->SetPowerIndicator(d.power);
  page->InitPage();
  d.item->BindPage(QStringLiteral("device_switch"), pages_->GetItemIndex(page));
  d.item->SetDevice(page);
  d.page = page;
  return page;
}

devices::CCorvaneUSBDevice* CDeviceManager::Driver(size_t index) const {
  return index < devices_.size() ? devices_[index].driver.get() : nullptr;
}

CDevicePageUI* CDeviceManager::Page(size_t index) const {
  return index < devices_.size() ? devices_[index].page : nullptr;
}

CDeviceOptionUI* CDeviceManager::Item(size_t index) const {
  return index < devices_.size() ? devices_[index].item : nullptr;
}

std::vector<devices::CCorvaneUSBDevice*> CDeviceManager::Drivers() const {
  std::vector<devices::CCorvaneUSBDevice*> drivers;
  for (const Device& d : devices_) drivers.push_back(d.driver.get());
  return drivers;
}

std::vector<CDeviceOptionUI*> CDeviceManager::Items() const {
  std::vector<CDeviceOptionUI*> items;
  for (const Device& d : devices_) items.push_back(d.item);
  return items;
}

std::vector<CMpDevicePowerUI*> CDeviceManager::PowerIndicators() const {
  std::vector<CMpDevicePowerUI*> powers;
  for (const Device& d : devices_) {
    if (d.power) powers.push_back(d.power);
  }
  return powers;
}

std::vector<hid::BindableDevice*> CDeviceManager::Bindables() const {
  std::vector<hid::BindableDevice*> bindables;
  for (const Device& d : devices_) bindables.push_back(d.driver.get());
  return bindables;
}

hid::BindOutcome CDeviceManager::OnArrival(const hid::SlotList& slotList, size_t slot) {
  const hid::BindOutcome outcome = hid::BindArrival(slotList, Bindables(), slot);
  if (outcome.action == hid::BindAction::CommandOpened && outcome.device >= 0) {
    if (CDevicePageUI* page = EnsurePage(static_cast<size_t>(outcome.device))) {
      page->SetConnectionLife(ConnectionLife::Arrived);
    }
  }
  return outcome;
}

hid::BindOutcome CDeviceManager::OnRemoval(const hid::SlotList& slotList, size_t slot) {
  const hid::BindOutcome outcome = hid::BindRemoval(slotList, Bindables(), slot);
  if (outcome.action == hid::BindAction::CommandClosed && outcome.device >= 0) {
    if (CDevicePageUI* page = Page(static_cast<size_t>(outcome.device))) {
      page->SetConnectionLife(ConnectionLife::Removed);
    }
  }
  return outcome;
}

bool CDeviceManager::Release(size_t index) {
  devices::CCorvaneUSBDevice* driver = Driver(index);
  if (!driver || !driver->IsChannelOpen()) return false;
  driver->DetachNotify();
  driver->Comm().Close();
  if (CDevicePageUI* page = Page(index)) page->SetConnectionLife(ConnectionLife::Released);
  return true;
}

}  // namespace orvik::ui
