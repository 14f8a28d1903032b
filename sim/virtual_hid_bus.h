// A virtual HID bus: a second HidPlatform backend on which emulated devices
// are plugged in and out at any time. Used by the tests and by --simulate.
// Like udev, it tells its change watches of every plug, unplug and change of
// access.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid_platform.h"

namespace orvik::sim {

using Clock = std::chrono::steady_clock;

// The firmware behind one USB interface of an emulated device.
class InterfaceModel {
 public:
  virtual ~InterfaceModel() = default;
  // Called on the writer's thread, outside the bus lock, for every output
  // report written to any collection of the interface (report[0] = report id).
  // The model answers with VirtualHidBus::DeliverInput.
  virtual void OnOutputReport(const uint8_t* report, size_t length) = 0;
  // Called the same way for an output report the host sends as a SET_REPORT
  // request on the control endpoint. Firmware that handles both paths alike
  // keeps this default.
  virtual void OnSetOutputReport(const uint8_t* report, size_t length) {
    OnOutputReport(report, length);
  }
};

struct WireRecord {
  enum class Direction { Out, In };
  // Interrupt: input reports and Write. Control: SetOutputReport.
  enum class Endpoint { Interrupt, Control };
  Direction direction = Direction::Out;
  Endpoint endpoint = Endpoint::Interrupt;
  int deviceId = 0;
  int interfaceNumber = 0;
  std::vector<uint8_t> bytes;
  Clock::time_point time;
  // Out: the host thread that made the transfer; In: the thread that
  // delivered the report.
  std::thread::id thread;
};

class VirtualHidBus : public platform::HidPlatform {
 public:
  struct Interface {
    // < 0: the only interface of a device that is not composite; its paths
    // carry no "&mi_" part and its node is "sim/<id>".
    int interfaceNumber = 0;
    std::vector<uint8_t> reportDescriptor;
    InterfaceModel* model = nullptr;  // not owned; must outlive the plug
  };

  VirtualHidBus();
  ~VirtualHidBus() override;

  // Plugs a device in and returns its id (> 0). Its collections appear in
  // enumeration order: interfaces in the given order, collections in
  // descriptor order. Node names are "sim/<id>/<interface>". Returns 0 (and
  // plugs nothing) when a report descriptor does not parse. accessRefused:
  // its nodes refuse every open with read or write access (AccessDenied),
  // as nodes without a udev rule for the user do; presence tests and opens
  // without access still work.
  int Plug(uint16_t vendorId, uint16_t productId, uint16_t version,
           std::vector<Interface> interfaces, bool accessRefused = false);
  // Changes whether a plugged device's nodes refuse access (a rule
  // installed and applied, say). Handles open already are not affected.
  // announce: the watches hear of it, as of a udev "change"; without, the
  // change is silent, as for a node udev had not finished with when it
  // was announced.
  void SetAccessRefused(int deviceId, bool refused, bool announce = true);
  // Unplugs: open handles fail their waiting and later transfers with Error,
  // opens and presence tests fail. Unknown ids are ignored.
  void Unplug(int deviceId);
  bool IsPlugged(int deviceId) const;

  // Queues an input report (report[0] = report id) for every open handle of
  // the collection that owns the report id; it becomes readable at
  // availableAt (now when default). Reports for no open handle are dropped,
  // as a USB host drops reports nobody reads.
  void DeliverInput(int deviceId, int interfaceNumber, const uint8_t* report, size_t length,
                    Clock::time_point availableAt = {});

  // USB timing: with it on, the bus runs a 1 ms frame clock and the answer to
  // a report written in one frame is readable from the start of the next
  // frame (a full-speed interrupt endpoint polled every 1 ms).
  void SetUsbTiming(bool on);
  bool UsbTiming() const;
  // The time at which an answer to a report written now becomes readable.
  Clock::time_point AnswerTime() const;

  // Wire log of every report in both directions (In = delivered to the host).
  void SetWireLogEnabled(bool on);
  std::vector<WireRecord> WireLog() const;
  void ClearWireLog();
  // Host transfers (reads, writes, set-report) each thread has made since
  // the bus was created: tests check that the UI thread made none.
  int TransfersBy(std::thread::id thread) const;
  // The same, made by every thread together.
  int Transfers() const;

  // Called for every report, outside the bus lock (e.g. --debug), whether
  // or not the log keeps it; an empty function removes the observer.
  void SetWireObserver(std::function<void(const WireRecord&)> observer);

  // Enumeration faults for the tests: member indexes that answer Error
  // (the collection listed at that index is then not seen; the indexes after
  // it still answer). Applies to device sets taken afterwards.
  void SetFailingMembers(std::vector<uint32_t> indexes);
  // Makes GetDeviceSet() return null while set.
  void SetEnumerationBroken(bool broken);
  // How many device sets were asked for (GetDeviceSet calls, failed ones
  // included) since the bus was made.
  int Enumerations() const;
  // While set, WatchChanges() gives no watch (as where no udev monitor can
  // be had) and the watches made before it answer Broken.
  void SetChangeWatchBroken(bool broken);

  // platform::HidPlatform
  using platform::HidPlatform::Open;
  std::unique_ptr<platform::HidDeviceSet> GetDeviceSet() override;
  std::unique_ptr<platform::HidHandle> Open(const std::string& path, platform::HidOpenMode mode,
                                            platform::HidOpenStatus* status) override;
  bool IsPresent(const std::string& path) override;
  std::unique_ptr<platform::HidChangeWatch> WatchChanges(std::string* why) override;

  struct State;  // shared with the handles, which may outlive a plug

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvik::sim
