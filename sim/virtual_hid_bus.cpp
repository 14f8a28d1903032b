#include "sim/virtual_hid_bus.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/debug_log.h"
#include "platform/hid_descriptor.h"

namespace orvik::sim {
namespace {

using platform::HidAttributes;
using platform::HidEnumStatus;
using platform::HidIoStatus;
using platform::HidOpenMode;
using platform::HidReportType;

constexpr auto kFrame = std::chrono::milliseconds(1);

// A condition-variable wait on Linux wakes some time after its deadline
// (timer slack plus scheduling): measured here a median of about 75 us and a
// p90 of about 90 us. A USB frame is only 1 ms long, so a reader waiting for
// the next frame sleeps until this much before the moment and spins on the
// clock for the rest, without the lock (then median lateness is below 1 us).
// The spin does not yield: on a busy machine sched_yield hands the CPU away
// for a whole time slice, several milliseconds.
constexpr auto kSpinWindow = std::chrono::microseconds(120);

// hidraw keeps a bounded list per open file and a busy device overruns it if
// nobody reads; the oldest reports go first here.
constexpr size_t kMaxQueuedReports = 256;

// Reports up to this size (every report of the emulated devices) are kept
// inline, so that queueing one does not allocate.
constexpr size_t kInlineReportSize = 64;

struct QueuedReport {
  std::array<uint8_t, kInlineReportSize> inlineBytes;
  std::vector<uint8_t> longBytes;  // used instead when the report is longer
  size_t length = 0;
  Clock::time_point availableAt;

  void Assign(const uint8_t* report, size_t size) {
    length = size;
    if (size <= kInlineReportSize) {
      std::memcpy(inlineBytes.data(), report, size);
    } else {
      longBytes.assign(report, report + size);
    }
  }
  const uint8_t* Data() const {
    return length <= kInlineReportSize ? inlineBytes.data() : longBytes.data();
  }
};

// The per-handle state that the bus reaches to queue reports and to wake
// readers. Guarded by State::mutex.
struct HandleState {
  int deviceId = 0;
  int interfaceNumber = 0;
  int collectionIndex = 0;
  HidOpenMode mode;
  size_t outputLength = 0;
  InterfaceModel* model = nullptr;  // valid while !gone
  std::deque<QueuedReport> queue;
  bool aborted = false;
  bool gone = false;  // the device was unplugged
  std::condition_variable cv;
};

struct CollectionInfo {
  std::string path;
  std::vector<uint8_t> inputIds;
  size_t outputLength = 0;
};

struct InterfaceInfo {
  int number = 0;
  std::shared_ptr<const std::vector<uint8_t>> descriptor;
  InterfaceModel* model = nullptr;
  std::vector<CollectionInfo> collections;
};

struct DeviceInfo {
  HidAttributes attributes;
  std::vector<InterfaceInfo> interfaces;
  bool accessRefused = false;
};

struct Location {
  int deviceId = 0;
  size_t interfaceIndex = 0;
  size_t collectionIndex = 0;
};

using Observer = std::function<void(const WireRecord&)>;

}  // namespace

struct VirtualHidBus::State {
  mutable std::mutex mutex;
  std::map<int, DeviceInfo> devices;  // plugged devices, by id (enumeration order)
  std::unordered_map<std::string, Location> paths;
  std::vector<HandleState*> handles;  // every open handle
  int nextId = 1;

  const Clock::time_point epoch = Clock::now();
  std::atomic<bool> usbTiming{false};

  bool logEnabled = false;
  std::vector<WireRecord> log;
  std::shared_ptr<const Observer> observer;

  std::vector<uint32_t> failingMembers;
  bool enumerationBroken = false;
  int enumerations = 0;

  // Change watches: every plug, unplug and change of access counts one up,
  // after the change, so that a watch never reports a change before it can
  // be seen; then the waiting watches wake. Kept apart from mutex, which
  // is held while models are called.
  std::mutex changeMutex;
  std::condition_variable changed;
  uint64_t changeCount = 0;
  bool watchBroken = false;

  void CountChange() {
    {
      std::lock_guard<std::mutex> lock(changeMutex);
      ++changeCount;
    }
    changed.notify_all();
  }

  // Host transfers per calling thread (TransfersBy).
  std::map<std::thread::id, int> transfersByThread;

  // Model calls in progress (device id, calling thread): Unplug waits for
  // those of other threads, so that a model is never called after its
  // device's Unplug returned and its owner may destroy it.
  std::vector<std::pair<int, std::thread::id>> modelCalls;
  std::condition_variable modelCallDone;

  // Records a report when someone looks; returns the observer to call once
  // the lock is dropped. Caller holds mutex.
  std::shared_ptr<const Observer> Record(WireRecord::Direction direction,
                                         WireRecord::Endpoint endpoint, int deviceId,
                                         int interfaceNumber, const uint8_t* bytes, size_t length,
                                         WireRecord* record) {
    if (!logEnabled && !observer) return nullptr;
    record->direction = direction;
    record->endpoint = endpoint;
    record->deviceId = deviceId;
    record->interfaceNumber = interfaceNumber;
    record->bytes.assign(bytes, bytes + length);
    record->time = Clock::now();
    record->thread = std::this_thread::get_id();
    if (logEnabled) log.push_back(*record);
    return observer;
  }
};

namespace {

class VirtualDeviceSet : public platform::HidDeviceSet {
 public:
  VirtualDeviceSet(std::vector<std::string> paths, std::vector<uint32_t> failing)
      : paths_(std::move(paths)), failing_(std::move(failing)) {}

  HidEnumStatus Member(uint32_t index, std::string* path) override {
    if (index >= paths_.size()) return HidEnumStatus::NoMoreItems;
    if (std::find(failing_.begin(), failing_.end(), index) != failing_.end()) {
      return HidEnumStatus::Error;
    }
    if (path) *path = paths_[index];
    return HidEnumStatus::Ok;
  }

 private:
  std::vector<std::string> paths_;
  std::vector<uint32_t> failing_;
};

class VirtualChangeWatch : public platform::HidChangeWatch {
 public:
  // seen: the change count the watch starts from.
  VirtualChangeWatch(std::shared_ptr<VirtualHidBus::State> state, uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  platform::HidChangeWait Wait(const platform::StopEvent& stop,
                               std::chrono::milliseconds timeout) override {
    using platform::HidChangeWait;
    VirtualHidBus::State& s = *state_;
    bool stopped = false;  // guarded by changeMutex
    // The wake runs under the stop event's lock; changeMutex is never held
    // while the stop event is used, so the two locks are always taken in
    // that order.
    platform::StopEvent::Subscription subscription(stop, [&s, &stopped] {
      {
        std::lock_guard<std::mutex> lock(s.changeMutex);
        stopped = true;
      }
      s.changed.notify_all();
    });
    if (subscription.SignalledAtStart()) return HidChangeWait::Stopped;
    std::unique_lock<std::mutex> lock(s.changeMutex);
    auto ready = [&] { return stopped || s.watchBroken || s.changeCount != seen_; };
    bool done = true;
    if (timeout.count() < 0) {
      s.changed.wait(lock, ready);
    } else {
      done = s.changed.wait_for(lock, timeout, ready);
    }
    if (!done) return HidChangeWait::Timeout;
    if (stopped) return HidChangeWait::Stopped;
    if (s.watchBroken) return HidChangeWait::Broken;
    seen_ = s.changeCount;
    return HidChangeWait::Changed;
  }

 private:
  std::shared_ptr<VirtualHidBus::State> state_;
  uint64_t seen_;
};

class VirtualHandle : public platform::HidHandle {
 public:
  VirtualHandle(std::shared_ptr<VirtualHidBus::State> state, HidAttributes attributes,
                std::shared_ptr<const std::vector<uint8_t>> descriptor)
      : state_(std::move(state)), attributes_(attributes), descriptor_(std::move(descriptor)) {}

  ~VirtualHandle() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& handles = state_->handles;
    handles.erase(std::remove(handles.begin(), handles.end(), &hs_), handles.end());
  }

  HandleState& Shared() { return hs_; }

  HidAttributes Attributes() const override { return attributes_; }
  const std::vector<uint8_t>& ReportDescriptor() const override { return *descriptor_; }
  int CollectionIndex() const override { return hs_.collectionIndex; }

  HidIoStatus Read(uint8_t* buffer, size_t length, size_t* transferred, int timeoutMs) override {
    if (transferred) *transferred = 0;
    const Clock::time_point start = Clock::now();
    const bool forever = timeoutMs < 0;
    const Clock::time_point deadline = start + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    std::unique_lock<std::mutex> lock(state_->mutex);
    ++state_->transfersByThread[std::this_thread::get_id()];
    for (;;) {
      if (hs_.aborted) return HidIoStatus::Aborted;
      if (hs_.gone) return HidIoStatus::Error;
      if (!hs_.mode.read || !buffer || length == 0) return HidIoStatus::Error;

      const Clock::time_point now = Clock::now();
      bool haveWake = !forever;
      Clock::time_point wake = deadline;
      if (!hs_.queue.empty()) {
        const QueuedReport& front = hs_.queue.front();
        if (front.availableAt <= now) {
          const size_t n = std::min(length, front.length);
          std::memcpy(buffer, front.Data(), n);
          if (transferred) *transferred = n;
          hs_.queue.pop_front();
          return HidIoStatus::Ok;
        }
        if (!haveWake || front.availableAt < wake) wake = front.availableAt;
        haveWake = true;
      }
      if (!forever && now >= deadline) return HidIoStatus::Timeout;

      if (!haveWake) {
        hs_.cv.wait(lock);
      } else if (wake - now > kSpinWindow) {
        hs_.cv.wait_until(lock, wake - kSpinWindow);
      } else {
        // Aborts and unplugs that come meanwhile are seen at most
        // kSpinWindow late.
        lock.unlock();
        while (Clock::now() < wake) {
        }
        lock.lock();
      }
    }
  }

  HidIoStatus Write(const uint8_t* buffer, size_t length, size_t* transferred,
                    int /*timeoutMs*/) override {
    if (transferred) *transferred = 0;
    const HidIoStatus status = SendOutput(buffer, length, WireRecord::Endpoint::Interrupt);
    if (status == HidIoStatus::Ok && transferred) *transferred = length;
    return status;
  }

  HidIoStatus SetOutputReport(const uint8_t* buffer, size_t length) override {
    return SendOutput(buffer, length, WireRecord::Endpoint::Control);
  }

  void Abort() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    hs_.aborted = true;
    hs_.cv.notify_all();
  }

 private:
  // Hands one output report to the interface's model on the caller's thread,
  // through the entry point of the endpoint it was sent on.
  HidIoStatus SendOutput(const uint8_t* buffer, size_t length, WireRecord::Endpoint endpoint) {
    InterfaceModel* model = nullptr;
    WireRecord record;
    std::shared_ptr<const Observer> observer;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->transfersByThread[std::this_thread::get_id()];
      if (hs_.aborted) return HidIoStatus::Aborted;
      if (hs_.gone) return HidIoStatus::Error;
      // Like the HID class driver: only whole output reports of the collection.
      if (!hs_.mode.write || !buffer || hs_.outputLength == 0 || length != hs_.outputLength) {
        return HidIoStatus::Error;
      }
      model = hs_.model;
      state_->modelCalls.emplace_back(hs_.deviceId, std::this_thread::get_id());
      observer = state_->Record(WireRecord::Direction::Out, endpoint, hs_.deviceId,
                                hs_.interfaceNumber, buffer, length, &record);
    }
    if (observer) (*observer)(record);
    if (model) {
      if (endpoint == WireRecord::Endpoint::Control) {
        model->OnSetOutputReport(buffer, length);
      } else {
        model->OnOutputReport(buffer, length);
      }
    }
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto& calls = state_->modelCalls;
      auto it = std::find(calls.begin(), calls.end(),
                          std::make_pair(hs_.deviceId, std::this_thread::get_id()));
      if (it != calls.end()) calls.erase(it);
    }
    state_->modelCallDone.notify_all();
    return HidIoStatus::Ok;
  }

  std::shared_ptr<VirtualHidBus::State> state_;
  HidAttributes attributes_;
  std::shared_ptr<const std::vector<uint8_t>> descriptor_;
  HandleState hs_;
};

std::string NodeName(int deviceId, int interfaceNumber) {
  std::string node = "sim/" + std::to_string(deviceId);
  if (interfaceNumber >= 0) node += "/" + std::to_string(interfaceNumber);
  return node;
}

}  // namespace

VirtualHidBus::VirtualHidBus() : state_(std::make_shared<State>()) {}

VirtualHidBus::~VirtualHidBus() {
  // Open handles keep the state; they see their devices gone.
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& [id, device] : state_->devices) ids.push_back(id);
  }
  for (int id : ids) Unplug(id);
}

int VirtualHidBus::Plug(uint16_t vendorId, uint16_t productId, uint16_t version,
                        std::vector<Interface> interfaces, bool accessRefused) {
  DeviceInfo device;
  device.attributes = HidAttributes{vendorId, productId, version};
  device.accessRefused = accessRefused;
  for (Interface& in : interfaces) {
    std::vector<platform::HidCollectionDescriptor> parsed;
    if (!platform::ParseReportDescriptor(in.reportDescriptor.data(), in.reportDescriptor.size(),
                                         &parsed)) {
      platform::DebugLine(platform::LogCategory::Sim, "plug refused: interface " +
                                                          std::to_string(in.interfaceNumber) +
                                                          " has a malformed report descriptor");
      return 0;
    }
    InterfaceInfo info;
    info.number = in.interfaceNumber;
    info.model = in.model;
    info.descriptor = std::make_shared<const std::vector<uint8_t>>(std::move(in.reportDescriptor));
    for (const auto& collection : parsed) {
      CollectionInfo c;
      if (collection.Caps().inputReportByteLength > 0) {
        c.inputIds = collection.ReportIds(HidReportType::Input);
      }
      c.outputLength = collection.Caps().outputReportByteLength;
      info.collections.push_back(std::move(c));
    }
    device.interfaces.push_back(std::move(info));
  }

  std::unique_lock<std::mutex> lock(state_->mutex);
  const int id = state_->nextId++;
  for (size_t i = 0; i < device.interfaces.size(); ++i) {
    InterfaceInfo& info = device.interfaces[i];
    const bool several = info.collections.size() > 1;
    for (size_t c = 0; c < info.collections.size(); ++c) {
      info.collections[c].path =
          platform::MakeHidPath(vendorId, productId, info.number,
                                several ? static_cast<int>(c + 1) : 0, NodeName(id, info.number));
      state_->paths[info.collections[c].path] = Location{id, i, c};
    }
  }
  state_->devices.emplace(id, std::move(device));
  lock.unlock();
  state_->CountChange();
  platform::DebugLine(platform::LogCategory::Sim, "plugged device " + std::to_string(id) +
                                                      (accessRefused ? " (access refused)" : ""));
  return id;
}

void VirtualHidBus::SetAccessRefused(int deviceId, bool refused, bool announce) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->devices.find(deviceId);
    if (it == state_->devices.end() || it->second.accessRefused == refused) return;
    it->second.accessRefused = refused;
  }
  if (announce) state_->CountChange();
}

void VirtualHidBus::Unplug(int deviceId) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  auto it = state_->devices.find(deviceId);
  if (it == state_->devices.end()) return;
  for (const auto& info : it->second.interfaces) {
    for (const auto& c : info.collections) state_->paths.erase(c.path);
  }
  state_->devices.erase(it);
  for (HandleState* hs : state_->handles) {
    if (hs->deviceId != deviceId) continue;
    hs->gone = true;
    hs->model = nullptr;
    hs->queue.clear();
    hs->cv.notify_all();
  }
  // A model that unplugs its own device from inside OnOutputReport is on
  // this thread; only the calls of other threads are waited for.
  const auto self = std::this_thread::get_id();
  state_->modelCallDone.wait(lock, [&] {
    return std::none_of(
        state_->modelCalls.begin(), state_->modelCalls.end(),
        [&](const auto& call) { return call.first == deviceId && call.second != self; });
  });
  lock.unlock();
  state_->CountChange();
  platform::DebugLine(platform::LogCategory::Sim, "unplugged device " + std::to_string(deviceId));
}

bool VirtualHidBus::IsPlugged(int deviceId) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->devices.count(deviceId) != 0;
}

void VirtualHidBus::DeliverInput(int deviceId, int interfaceNumber, const uint8_t* report,
                                 size_t length, Clock::time_point availableAt) {
  if (!report || length == 0) return;
  WireRecord record;
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto dev = state_->devices.find(deviceId);
    if (dev == state_->devices.end()) return;
    const auto& interfaces = dev->second.interfaces;
    auto in = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const InterfaceInfo& i) { return i.number == interfaceNumber; });
    if (in == interfaces.end()) return;
    // The collection that owns the report id gets the report; the id is the
    // first byte, 0 when the interface numbers no reports.
    int owner = -1;
    for (size_t c = 0; c < in->collections.size() && owner < 0; ++c) {
      const auto& ids = in->collections[c].inputIds;
      if (std::find(ids.begin(), ids.end(), report[0]) != ids.end()) owner = static_cast<int>(c);
    }
    if (owner < 0) return;
    observer = state_->Record(WireRecord::Direction::In, WireRecord::Endpoint::Interrupt, deviceId,
                              interfaceNumber, report, length, &record);
    for (HandleState* hs : state_->handles) {
      if (hs->deviceId != deviceId || hs->interfaceNumber != interfaceNumber ||
          hs->collectionIndex != owner || !hs->mode.read || hs->aborted) {
        continue;
      }
      if (hs->queue.size() >= kMaxQueuedReports) hs->queue.pop_front();
      QueuedReport& queued = hs->queue.emplace_back();
      queued.Assign(report, length);
      queued.availableAt = availableAt;
      hs->cv.notify_one();
    }
  }
  if (observer) (*observer)(record);
}

void VirtualHidBus::SetUsbTiming(bool on) {
  state_->usbTiming.store(on);
}

bool VirtualHidBus::UsbTiming() const {
  return state_->usbTiming.load();
}

Clock::time_point VirtualHidBus::AnswerTime() const {
  const Clock::time_point now = Clock::now();
  if (!state_->usbTiming.load()) return now;
  const auto frames = (now - state_->epoch) / kFrame;
  return state_->epoch + (frames + 1) * kFrame;
}

void VirtualHidBus::SetWireLogEnabled(bool on) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->logEnabled = on;
}

int VirtualHidBus::TransfersBy(std::thread::id thread) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto it = state_->transfersByThread.find(thread);
  return it == state_->transfersByThread.end() ? 0 : it->second;
}

int VirtualHidBus::Transfers() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  int total = 0;
  for (const auto& [thread, count] : state_->transfersByThread) total += count;
  return total;
}

std::vector<WireRecord> VirtualHidBus::WireLog() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->log;
}

void VirtualHidBus::ClearWireLog() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->log.clear();
}

void VirtualHidBus::SetWireObserver(std::function<void(const WireRecord&)> observer) {
  std::shared_ptr<const Observer> shared;
  if (observer) shared = std::make_shared<const Observer>(std::move(observer));
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->observer = std::move(shared);
}

void VirtualHidBus::SetFailingMembers(std::vector<uint32_t> indexes) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->failingMembers = std::move(indexes);
}

void VirtualHidBus::SetEnumerationBroken(bool broken) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->enumerationBroken = broken;
}

int VirtualHidBus::Enumerations() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->enumerations;
}

void VirtualHidBus::SetChangeWatchBroken(bool broken) {
  {
    std::lock_guard<std::mutex> lock(state_->changeMutex);
    state_->watchBroken = broken;
  }
  state_->changed.notify_all();
}

std::unique_ptr<platform::HidChangeWatch> VirtualHidBus::WatchChanges(std::string* why) {
  std::lock_guard<std::mutex> lock(state_->changeMutex);
  if (state_->watchBroken) {
    if (why != nullptr) *why = "the virtual bus's change events are turned off";
    return nullptr;
  }
  return std::make_unique<VirtualChangeWatch>(state_, state_->changeCount);
}

std::unique_ptr<platform::HidDeviceSet> VirtualHidBus::GetDeviceSet() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->enumerations;
  if (state_->enumerationBroken) return nullptr;
  std::vector<std::string> paths;
  for (const auto& [id, device] : state_->devices) {
    for (const auto& info : device.interfaces) {
      for (const auto& c : info.collections) paths.push_back(c.path);
    }
  }
  return std::make_unique<VirtualDeviceSet>(std::move(paths), state_->failingMembers);
}

std::unique_ptr<platform::HidHandle> VirtualHidBus::Open(const std::string& path,
                                                         HidOpenMode mode,
                                                         platform::HidOpenStatus* status) {
  using platform::HidOpenStatus;
  HidOpenStatus ignored = HidOpenStatus::Ok;
  HidOpenStatus& result = status != nullptr ? *status : ignored;
  std::lock_guard<std::mutex> lock(state_->mutex);
  result = HidOpenStatus::NotPresent;
  auto where = state_->paths.find(path);
  if (where == state_->paths.end()) return nullptr;
  const Location loc = where->second;
  const DeviceInfo& device = state_->devices.at(loc.deviceId);
  const InterfaceInfo& info = device.interfaces[loc.interfaceIndex];
  const int collection = static_cast<int>(loc.collectionIndex);
  if (device.accessRefused && (mode.read || mode.write)) {
    result = HidOpenStatus::AccessDenied;
    return nullptr;
  }

  // Sharing as the HID class driver grants it: an exclusive handle shares
  // reading only, so it excludes writers and is refused while one is open.
  for (const HandleState* other : state_->handles) {
    if (other->gone || other->deviceId != loc.deviceId || other->interfaceNumber != info.number ||
        other->collectionIndex != collection) {
      continue;
    }
    if ((mode.write && other->mode.exclusive) || (mode.exclusive && other->mode.write)) {
      result = HidOpenStatus::Busy;
      return nullptr;
    }
  }

  auto handle = std::make_unique<VirtualHandle>(state_, device.attributes, info.descriptor);
  HandleState& hs = handle->Shared();
  hs.deviceId = loc.deviceId;
  hs.interfaceNumber = info.number;
  hs.collectionIndex = collection;
  hs.mode = mode;
  hs.outputLength = info.collections[loc.collectionIndex].outputLength;
  hs.model = info.model;
  state_->handles.push_back(&hs);
  result = HidOpenStatus::Ok;
  return handle;
}

bool VirtualHidBus::IsPresent(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->paths.count(path) != 0;
}

}  // namespace orvik::sim
