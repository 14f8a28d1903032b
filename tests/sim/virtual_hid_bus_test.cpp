/*
 * Tests a simulated HID bus that stands in for the platform's device list, handles and change
 * events. The fixture plugs one composite device whose two interfaces run `EchoModel`, so a
 * `Write` followed by a `Read` makes a full host-to-device exchange. The device has one unnumbered
 * collection on interface 0 and two numbered ones on interface 1. Enumeration hands out one path
 * per top-level collection, and `Open` on such a path gives a handle with its own input queue.
 * Input reports reach every readable handle of the collection that owns their report id. `Unplug`,
 * `Abort`, access refusal and the broken-enumeration switches drive the error paths the tests
 * check.
 */
#include "sim/virtual_hid_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/simulation.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

namespace orvik::sim {
namespace {

using platform::HidChangeWait;
using platform::HidEnumStatus;
using platform::HidIoStatus;
using platform::HidOpenMode;
using platform::HidOpenStatus;
using namespace std::chrono_literals;

// The paths built in `SetUp` spell these two ids as lowercase four-digit hex, so changing either
// value means changing those strings as well.
constexpr uint16_t kVid = 0x1234;
constexpr uint16_t kPid = 0xABCD;

// Two top-level collections with numbered reports: collection 1 owns report
// 1 (8 data bytes in and out), collection 2 owns input reports 2 (4 bytes)
// and 3 (2 bytes) and has no output report.
const std::vector<uint8_t> kTwoCollections = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
    0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0, 0x06, 0x00, 0xFF,
    0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04,
    0x09, 0x02, 0x81, 0x02, 0x85, 0x03, 0x95, 0x02, 0x09, 0x03, 0x81, 0x02, 0xC0,
};

// One collection, unnumbered reports: 8 bytes in and out.
const std::vector<uint8_t> kOneCollection = {
    0x06, 0x00, 0xFF, 0x09, 0x03, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
    0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0,
};

// Answers every output report with the same bytes as an input report, at the
// bus's answer time, and remembers the writer's thread.
class EchoModel : public InterfaceModel {
 public:
  // `interfaceNumber` is the interface this model is plugged on; the echo goes back through that
  // same interface, so on interface 1 the echoed report id decides which collection's handles
  // receive it.
  EchoModel(VirtualHidBus& bus, int interfaceNumber) : bus_(bus), interface_(interfaceNumber) {}
  void SetDevice(int id) { deviceId_ = id; }
  void OnOutputReport(const uint8_t* report, size_t length) override {
    ++calls;
    thread = std::this_thread::get_id();
    // The model runs inside the host's `Write`, and its answer is queued for reading at
    // `AnswerTime()`. That is the present moment with USB timing off, and the next 1 ms frame
    // boundary with it on, as `AnswerTimeIsTheNextFrameBoundaryWhenTimingIsOn` checks.
    bus_.DeliverInput(deviceId_, interface_, report, length, bus_.AnswerTime());
  }
  std::atomic<int> calls{0};
  // Atomic because the model runs on whichever thread calls `Write`, while the test thread reads
  // this value after joining that thread.
  std::atomic<std::thread::id> thread;

 private:
  VirtualHidBus& bus_;
  int interface_;
  // The device id is known only once `Plug` returns, so `SetDevice` has to follow `Plug`; the
  // field is atomic because a writer on another thread may already be calling the model.
  std::atomic<int> deviceId_{0};
};

// Collects every path of a fresh device set, in enumeration order, stopping only at `NoMoreItems`;
// if the enumeration itself fails, the result is empty.
std::vector<std::string> ListPaths(VirtualHidBus& bus) {
  std::vector<std::string> paths;
  auto set = bus.GetDeviceSet();
  if (!set) return paths;
  std::string path;
  for (uint32_t i = 0; set->Member(i, &path) != HidEnumStatus::NoMoreItems; ++i) {
    paths.push_back(path);
  }
  return paths;
}

// This file uses the three flags in the order read, write, exclusive; an all-false mode opens a
// handle only to check presence and read the descriptor and attributes.
constexpr HidOpenMode kReadWrite{true, true, false};
constexpr HidOpenMode kReadOnly{true, false, false};

// A device with interface 0 (one collection, unnumbered) and interface 1
// (two collections) whose interfaces echo what is written.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `Plug` takes the vendor id, the product id, the version and a list of {interface number,
    // report descriptor, model} entries. It returns a positive id, or 0 when it refuses the
    // device, as `MalformedDescriptorIsNotPlugged` shows.
    id = bus.Plug(kVid, kPid, 0x0210, {{0, kOneCollection, &echo0}, {1, kTwoCollections, &echo1}});
    ASSERT_GT(id, 0);
    echo0.SetDevice(id);
    echo1.SetDevice(id);
    const std::string node = "#sim/" + std::to_string(id);
    // Path form: the vendor and product ids, then `mi_` with the interface number, then `&colNN`
    // for each numbered collection (counting from 01), then `#sim/` with the device id, then `/`
    // and the interface number.
    single = "hid#vid_1234&pid_abcd&mi_00" + node + "/0";
    col1 = "hid#vid_1234&pid_abcd&mi_01&col01" + node + "/1";
    col2 = "hid#vid_1234&pid_abcd&mi_01&col02" + node + "/1";
  }

  std::unique_ptr<platform::HidHandle> OpenOrDie(const std::string& path,
                                                 HidOpenMode mode = kReadWrite) {
    // The `EXPECT_TRUE` records a failure without stopping the test, so callers that need the
    // handle follow up with their own `ASSERT_TRUE`.
    auto handle = bus.Open(path, mode);
    EXPECT_TRUE(handle) << path;
    return handle;
  }

  // No answer time is passed here; tests read right after this call with a timeout of 0, so
  // reports delivered this way must be readable at once. The default, interface 1, is the
  // two-collection interface.
  void Deliver(std::vector<uint8_t> report, int interfaceNumber = 1) {
    bus.DeliverInput(id, interfaceNumber, report.data(), report.size());
  }

  VirtualHidBus bus;
  EchoModel echo0{bus, 0};
  EchoModel echo1{bus, 1};
  int id = 0;
  std::string single, col1, col2;
};

// Reads one report without waiting; empty when there is none.
std::vector<uint8_t> Poll(platform::HidHandle& handle) {
  uint8_t buffer[64];
  size_t n = 0;
  // A timeout of 0 means no waiting. Every status other than `Ok` (`Timeout`, `Error` or
  // `Aborted`) gives an empty vector, so callers that care about the reason call `Read`
  // themselves.
  if (handle.Read(buffer, sizeof buffer, &n, 0) != HidIoStatus::Ok) return {};
  return std::vector<uint8_t>(buffer, buffer + n);
}

// ---- Enumeration ----

TEST_F(BusTest, ListsOneNumberedPathPerCollection) {
  // The order is interface 0's only collection, then interface 1's collections by index.
  EXPECT_EQ(ListPaths(bus), (std::vector<std::string>{single, col1, col2}));

  struct Case {
    std::string path;
    int collectionIndex;
    const std::vector<uint8_t>* descriptor;
  };
  // `collectionIndex` counts from 0 within the interface, while the path's `colNN` counts from 01.
  for (const Case& c : {Case{single, 0, &kOneCollection}, Case{col1, 0, &kTwoCollections},
                        Case{col2, 1, &kTwoCollections}}) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(bus.IsPresent(c.path));
    // A presence-only handle still reports the whole interface descriptor and the device
    // attributes.
    auto handle = OpenOrDie(c.path, HidOpenMode{});
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->CollectionIndex(), c.collectionIndex);
    EXPECT_EQ(handle->ReportDescriptor(), *c.descriptor);
    EXPECT_EQ(handle->Attributes().vendorId, kVid);
    EXPECT_EQ(handle->Attributes().productId, kPid);
    EXPECT_EQ(handle->Attributes().versionNumber, 0x0210);
  }
  // Interface 1 has only two collections, so a third collection path names nothing and cannot be
  // opened.
  EXPECT_FALSE(
      bus.Open("hid#vid_1234&pid_abcd&mi_01&col03#sim/" + std::to_string(id) + "/1", kReadWrite));
}

TEST_F(BusTest, LaterPlugsFollowInOrderAndNonCompositeHasNoInterfacePart) {
  // Interface number -1 plugs a device that is not composite.
  EchoModel other(bus, -1);
  const int second = bus.Plug(0x0001, 0x0002, 1, {{-1, kOneCollection, &other}});
  ASSERT_GT(second, id);
  auto paths = ListPaths(bus);
  ASSERT_EQ(paths.size(), 4u);
  // Later plugs are listed after earlier ones. Without an interface, the path has neither the
  // `mi_` part nor the trailing `/interface` part.
  EXPECT_EQ(paths[3], "hid#vid_0001&pid_0002#sim/" + std::to_string(second));
  bus.Unplug(second);
}

TEST_F(BusTest, MalformedDescriptorIsNotPlugged) {
  const std::vector<uint8_t> unbalanced = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
  // A descriptor the bus cannot parse makes `Plug` return 0 and add nothing; the fixture's three
  // paths are still the only ones listed.
  EXPECT_EQ(bus.Plug(1, 2, 3, {{0, unbalanced, nullptr}}), 0);
  EXPECT_EQ(ListPaths(bus).size(), 3u);
}

TEST_F(BusTest, EnumerationFaults) {
  // Member 1 is made to fail without shifting the indices: the failing index returns `Error`, and
  // index 2 still yields `col2`.
  bus.SetFailingMembers({1});
  auto set = bus.GetDeviceSet();
  ASSERT_TRUE(set);
  std::string path;
  EXPECT_EQ(set->Member(0, &path), HidEnumStatus::Ok);
  EXPECT_EQ(path, single);
  EXPECT_EQ(set->Member(1, &path), HidEnumStatus::Error);
  EXPECT_EQ(set->Member(2, &path), HidEnumStatus::Ok);
  EXPECT_EQ(path, col2);
  EXPECT_EQ(set->Member(3, &path), HidEnumStatus::NoMoreItems);

  bus.SetEnumerationBroken(true);
  // With enumeration broken, `GetDeviceSet` returns null, and `ListPaths` then gives an empty
  // list.
  EXPECT_EQ(bus.GetDeviceSet(), nullptr);
  bus.SetEnumerationBroken(false);
  bus.SetFailingMembers({});
  EXPECT_EQ(ListPaths(bus).size(), 3u);
}

// A device set keeps the paths it saw when it was made, even after the device is unplugged, but
// opening one of those stale paths fails.
TEST_F(BusTest, DeviceSetIsASnapshot) {
  auto set = bus.GetDeviceSet();
  bus.Unplug(id);
  std::string path;
  EXPECT_EQ(set->Member(2, &path), HidEnumStatus::Ok);
  EXPECT_EQ(path, col2);
  EXPECT_FALSE(bus.Open(path, HidOpenMode{}));
  EXPECT_TRUE(ListPaths(bus).empty());
}

// ---- Routing and transfers ----

TEST_F(BusTest, InputReportsGoToTheHandlesOfTheOwningCollection) {
  auto a = OpenOrDie(col1, kReadOnly);
  // Each handle holds its own queue, so one reader taking a report does not take it from the
  // other.
  auto b = OpenOrDie(col1, kReadOnly);  // its own queue, like a second hidraw reader
  auto c = OpenOrDie(col2, kReadOnly);
  auto writeOnly = OpenOrDie(col2, HidOpenMode{false, true, false});
  struct Case {
    uint8_t reportId;
    bool toCol1;
    bool toCol2;
  };
  for (const Case& t : {Case{1, true, false}, Case{2, false, true}, Case{3, false, true},
                        Case{4, false, false}, Case{0, false, false}}) {
    SCOPED_TRACE(static_cast<int>(t.reportId));
    const std::vector<uint8_t> report = {t.reportId, 0x11, 0x22};
    Deliver(report);
    EXPECT_EQ(Poll(*a), t.toCol1 ? report : std::vector<uint8_t>{});
    EXPECT_EQ(Poll(*b), t.toCol1 ? report : std::vector<uint8_t>{});
    EXPECT_EQ(Poll(*c), t.toCol2 ? report : std::vector<uint8_t>{});
  }
  uint8_t buffer[8];
  size_t n = 0;
  // A handle opened without read access gets `Error` from `Read`, not `Timeout`, even when its
  // queue is empty.
  EXPECT_EQ(writeOnly->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Error);
}

TEST_F(BusTest, UnnumberedInterfaceCarriesReportIdZero) {
  auto handle = OpenOrDie(single);
  // On an unnumbered interface the host still puts a leading 0 before the 8 data bytes, making 9
  // bytes; the echo returns all 9, the leading 0 included.
  std::vector<uint8_t> out = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  size_t n = 0;
  ASSERT_EQ(handle->Write(out.data(), out.size(), &n, 100), HidIoStatus::Ok);
  EXPECT_EQ(n, out.size());
  EXPECT_EQ(Poll(*handle), out);
}

TEST_F(BusTest, ReadKeepsOrderAndCutsLongReports) {
  auto handle = OpenOrDie(col1, kReadOnly);
  Deliver({1, 1, 2, 3, 4, 5, 6, 7, 8});
  Deliver({1, 9});
  uint8_t buffer[4] = {};
  size_t n = 0;
  // The first report has 9 bytes but the buffer holds 4: `Read` copies the first 4, sets n to 4
  // and drops the rest instead of handing it back on the next read.
  ASSERT_EQ(handle->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Ok);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 1, 2, 3}));
  // The next read returns the second report whole, so reports stay in order and a cut report
  // leaves nothing behind.
  EXPECT_EQ(Poll(*handle), (std::vector<uint8_t>{1, 9}));
}

TEST_F(BusTest, UnreadReportsOverflowOldestFirst) {
  auto handle = OpenOrDie(col1, kReadOnly);
  // 300 reports are delivered with no reads in between.
  for (int i = 0; i < 300; ++i) Deliver({1, static_cast<uint8_t>(i)});
  std::vector<uint8_t> first = Poll(*handle);
  ASSERT_EQ(first.size(), 2u);
  // A queue keeps only the newest 256 unread reports: of reports 0 through 299 the oldest 44 are
  // dropped, so the first one read carries 300 - 256 = 44.
  EXPECT_EQ(first[1], 300 - 256);
}

TEST_F(BusTest, WriteMustBeExactlyTheOutputReport) {
  auto rw = OpenOrDie(col1);
  auto noOutput = OpenOrDie(col2);
  auto readOnly = OpenOrDie(col1, kReadOnly);
  struct Case {
    platform::HidHandle* handle;
    size_t length;
    HidIoStatus expected;
  };
  for (const Case& c :
       {Case{rw.get(), 9, HidIoStatus::Ok}, Case{rw.get(), 8, HidIoStatus::Error},
        Case{rw.get(), 10, HidIoStatus::Error}, Case{rw.get(), 64, HidIoStatus::Error},
        Case{noOutput.get(), 9, HidIoStatus::Error}, Case{readOnly.get(), 9, HidIoStatus::Error}}) {
    SCOPED_TRACE(c.length);
    // Report 1 has 8 data bytes, so the one accepted length is 1 id byte plus 8, which is 9.
    std::vector<uint8_t> report(c.length, 0);
    report[0] = 1;
    // n starts at 99 so the test can check that a refused write resets it to 0 and does not leave
    // it unchanged.
    size_t n = 99;
    EXPECT_EQ(c.handle->Write(report.data(), report.size(), &n, 100), c.expected);
    EXPECT_EQ(n, c.expected == HidIoStatus::Ok ? c.length : 0u);
  }
  // Of the six cases only the 9-byte write on `rw` reached the model; every refused write fails
  // before the model is called.
  EXPECT_EQ(echo1.calls, 1);
  EXPECT_EQ(echo0.calls, 0);
}

TEST_F(BusTest, ModelRunsOnTheWritersThread) {
  auto handle = OpenOrDie(col1);
  std::vector<uint8_t> out(9, 1);
  size_t n = 0;
  // `Write` calls the model on the caller's thread before it returns; no bus thread sits in
  // between.
  std::thread writer([&] { EXPECT_EQ(handle->Write(out.data(), 9, &n, 100), HidIoStatus::Ok); });
  const auto writerId = writer.get_id();
  writer.join();
  EXPECT_EQ(echo1.thread.load(), writerId);
}

TEST_F(BusTest, ExclusiveHandleSharesReadingOnly) {
  const HidOpenMode exclusive{true, true, true};
  const HidOpenMode presence{};
  struct Case {
    const char* name;
    HidOpenMode first;
    HidOpenMode second;
    bool opens;
  };
  // Each case's handles are closed at the end of its iteration, so no case sees the handles of the
  // one before it.
  for (const Case& c : {Case{"writer after exclusive", exclusive, kReadWrite, false},
                        Case{"exclusive after writer", kReadWrite, exclusive, false},
                        Case{"reader after exclusive", exclusive, kReadOnly, true},
                        Case{"presence after exclusive", exclusive, presence, true},
                        Case{"two writers", kReadWrite, kReadWrite, true}}) {
    SCOPED_TRACE(c.name);
    auto first = OpenOrDie(col1, c.first);
    // The handle from this `Open` is a temporary and closes at once. An exclusive handle shuts out
    // any second handle that writes, whichever opens first, but still lets readers and presence
    // handles in.
    EXPECT_EQ(bus.Open(col1, c.second) != nullptr, c.opens);
    EXPECT_TRUE(bus.Open(col2, c.second));  // another collection is not affected
  }
  // Succeeds only because every handle opened in the loop has been destroyed by now.
  auto again = bus.Open(col1, exclusive);  // the handles above are closed
  EXPECT_TRUE(again);
}

// ---- Waiting: abort, unplug, timeouts ----

TEST_F(BusTest, AbortWakesAForeverReadAndSticks) {
  auto handle = OpenOrDie(col1);
  auto other = OpenOrDie(col1, kReadOnly);
  // A timeout of -1 waits with no time limit.
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[16];
    size_t n = 0;
    return handle->Read(buffer, sizeof buffer, &n, -1);
  });
  // The 30 ms check confirms the read is really blocked before `Abort` is called.
  EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
  handle->Abort();
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reader.get(), HidIoStatus::Aborted);

  Deliver({1, 5});
  uint8_t buffer[16] = {1};
  size_t n = 0;
  // Abort sticks to this handle: even with a report queued, later reads and writes return
  // `Aborted` at once.
  EXPECT_EQ(handle->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Aborted);
  EXPECT_EQ(handle->Write(buffer, 9, &n, 0), HidIoStatus::Aborted);
  // Aborting one handle leaves other handles on the same collection working.
  EXPECT_EQ(Poll(*other), (std::vector<uint8_t>{1, 5}));  // the other handle goes on
}

TEST_F(BusTest, UnplugWakesAWaitingReadWithErrorAndHidesTheDevice) {
  auto handle = OpenOrDie(col1);
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[16];
    size_t n = 0;
    return handle->Read(buffer, sizeof buffer, &n, -1);
  });
  EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
  // Unplugging wakes a read that is blocked without a time limit and makes it return `Error`, not
  // `Aborted`.
  bus.Unplug(id);
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reader.get(), HidIoStatus::Error);

  EXPECT_FALSE(bus.IsPlugged(id));
  EXPECT_FALSE(bus.IsPresent(col1));
  EXPECT_FALSE(bus.Open(col1, HidOpenMode{}));
  EXPECT_TRUE(ListPaths(bus).empty());
  uint8_t buffer[16] = {1};
  size_t n = 0;
  // After an unplug, every operation on a handle that stays open returns `Error`.
  EXPECT_EQ(handle->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Error);
  EXPECT_EQ(handle->Write(buffer, 9, &n, 0), HidIoStatus::Error);
  // Delivering to a device that is gone, or unplugging it a second time, must have no effect and
  // must not fail.
  Deliver({1, 5});  // to a device that is gone: dropped
  bus.Unplug(id);   // twice: ignored
}

TEST_F(BusTest, UnreadReportsAreLostOnUnplug) {
  auto handle = OpenOrDie(col1, kReadOnly);
  Deliver({1, 5});
  // The report queued just before the unplug is thrown away with the device, so the read below
  // returns `Error` instead of the report.
  bus.Unplug(id);
  uint8_t buffer[16];
  size_t n = 0;
  EXPECT_EQ(handle->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Error);
}

// A handle may outlive the bus that opened it.
TEST(VirtualHidBus, HandlesOutliveTheBus) {
  std::unique_ptr<platform::HidHandle> handle;
  {
    VirtualHidBus bus;
    ASSERT_GT(bus.Plug(1, 2, 3, {{0, kOneCollection, nullptr}}), 0);
    handle = bus.Open(ListPaths(bus).at(0), kReadWrite);
    ASSERT_TRUE(handle);
  }
  uint8_t buffer[9] = {};
  size_t n = 0;
  // Even with no time limit, a read on a handle whose bus is gone returns `Error` at once instead
  // of blocking.
  EXPECT_EQ(handle->Read(buffer, sizeof buffer, &n, -1), HidIoStatus::Error);
  // The descriptor is still available from the handle after the bus is gone.
  EXPECT_EQ(handle->ReportDescriptor(), kOneCollection);
}

TEST_F(BusTest, ModelMayUnplugItsOwnDeviceFromAWrite) {
  struct SelfUnplug : InterfaceModel {
    VirtualHidBus* bus = nullptr;
    int id = 0;
    // The model unplugs its own device from inside the host's `Write`, while that write is still
    // running.
    void OnOutputReport(const uint8_t*, size_t) override { bus->Unplug(id); }
  } model;
  model.bus = &bus;
  model.id = bus.Plug(1, 2, 3, {{0, kOneCollection, &model}});
  auto handle = bus.Open(ListPaths(bus).back(), kReadWrite);
  ASSERT_TRUE(handle);
  uint8_t report[9] = {};
  size_t n = 0;
  // Running the write on another thread lets the 5 s wait below catch a hang as a failure instead
  // of blocking the test forever.
  auto write =
      std::async(std::launch::async, [&] { return handle->Write(report, sizeof report, &n, 100); });
  ASSERT_EQ(write.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(write.get(), HidIoStatus::Ok);
  // The write that triggered the unplug still ends with `Ok`, and the device is gone afterwards.
  EXPECT_FALSE(bus.IsPlugged(model.id));
}

TEST_F(BusTest, ReadTimesOut) {
  auto handle = OpenOrDie(col1, kReadOnly);
  uint8_t buffer[16];
  size_t n = 7;
  const auto start = Clock::now();
  // A timed-out read sets n to 0 (it started at 7) and returns only after at least the full 20 ms.
  EXPECT_EQ(handle->Read(buffer, sizeof buffer, &n, 20), HidIoStatus::Timeout);
  EXPECT_GE(Clock::now() - start, 20ms);
  EXPECT_EQ(n, 0u);
  // With a timeout of 0 and nothing queued, the result is `Timeout` as well, not `Error`.
  EXPECT_EQ(handle->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Timeout);
}

TEST_F(BusTest, ReportIsNotReadableBeforeItsTime) {
  auto handle = OpenOrDie(col1, kReadOnly);
  const std::vector<uint8_t> report = {1, 42};
  const auto at = Clock::now() + 15ms;
  // The report is queued now but stays hidden until `at`, 15 ms from now.
  bus.DeliverInput(id, 1, report.data(), report.size(), at);
  uint8_t buffer[16];
  size_t n = 0;
  // Before its time the report counts as absent; the later read with a 5000 ms limit returns it,
  // and not before `at`.
  EXPECT_EQ(handle->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Timeout);
  ASSERT_EQ(handle->Read(buffer, sizeof buffer, &n, 5000), HidIoStatus::Ok);
  EXPECT_GE(Clock::now(), at);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + n), report);
}

// ---- USB timing ----

TEST_F(BusTest, AnswerTimeIsTheNextFrameBoundaryWhenTimingIsOn) {
  EXPECT_FALSE(bus.UsbTiming());
  // USB timing is off by default and is switched for the whole bus.
  bus.SetUsbTiming(true);
  EXPECT_TRUE(bus.UsbTiming());
  const auto before = Clock::now();
  const auto a = bus.AnswerTime();
  const auto after = Clock::now();
  // With timing on, the answer time is later than the call, and at most one 1 ms frame after it.
  EXPECT_GT(a, before);
  EXPECT_LE(a, after + 1ms);
  std::this_thread::sleep_for(2500us);
  const auto b = bus.AnswerTime();
  // Answer times fall on a 1 ms grid. After about 2.5 ms of sleep, the next boundary lies at least
  // two whole frames later.
  EXPECT_EQ((b - a) % 1ms, Clock::duration::zero());
  EXPECT_GE(b - a, 2ms);
  bus.SetUsbTiming(false);
  const auto from = Clock::now();
  const auto answer = bus.AnswerTime();
  // With timing off, the answer time is the current time.
  EXPECT_GE(answer, from);  // now
  EXPECT_LE(answer, Clock::now());
}

// Each echo becomes readable at a frame start and not before; N exchanges
// cross at least N frame boundaries.
TEST_F(BusTest, TimedExchangesCostAFrameEach) {
  bus.SetUsbTiming(true);
  auto handle = OpenOrDie(col1);
  constexpr int kExchanges = 40;
  std::vector<Clock::duration> late;
  uint8_t out[9] = {1};
  uint8_t in[16];
  size_t n = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kExchanges; ++i) {
    // The due time is read before the write, so it is the frame boundary at which this exchange's
    // echo becomes readable.
    const auto due = bus.AnswerTime();
    ASSERT_EQ(handle->Write(out, sizeof out, &n, 100), HidIoStatus::Ok);
    ASSERT_EQ(handle->Read(in, sizeof in, &n, 1000), HidIoStatus::Ok);
    const auto now = Clock::now();
    // No echo may be read before its frame starts.
    EXPECT_GE(now, due);
    late.push_back(now - due);
  }
  // Each of the 40 exchanges has to wait for its own frame boundary, so together they span at
  // least (40 - 1) * 1 ms = 39 ms.
  EXPECT_GE(Clock::now() - start, (kExchanges - 1) * 1ms);
  std::sort(late.begin(), late.end());
  const auto median = std::chrono::duration_cast<std::chrono::microseconds>(late[late.size() / 2]);
  std::cout << "median wake-up after the frame start: " << median.count() << " us\n";
  // Loose: the machine may be busy; the point is that the reader does not
  // sleep into the next frame as a rule.
  EXPECT_LT(median, 1ms);
}

// ---- Wire log ----

TEST_F(BusTest, WireLogAndObserverSeeBothDirections) {
  std::vector<WireRecord> observed;
  std::mutex m;
  // The observer may be called on the writer's thread, so the shared vector is guarded by a mutex.
  bus.SetWireObserver([&](const WireRecord& r) {
    std::lock_guard<std::mutex> lock(m);
    observed.push_back(r);
  });
  auto handle = OpenOrDie(col1);
  uint8_t out[9] = {1, 2, 3};
  size_t n = 0;
  // With the log off, this exchange is not kept in `WireLog()`, but the observer still sees both
  // of its records.
  ASSERT_EQ(handle->Write(out, sizeof out, &n, 100), HidIoStatus::Ok);  // not kept yet
  bus.SetWireLogEnabled(true);
  ASSERT_EQ(handle->Write(out, sizeof out, &n, 100), HidIoStatus::Ok);

  auto log = bus.WireLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].direction, WireRecord::Direction::Out);
  EXPECT_EQ(log[1].direction, WireRecord::Direction::In);
  for (const auto& r : log) {
    EXPECT_EQ(r.deviceId, id);
    EXPECT_EQ(r.interfaceNumber, 1);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(out, out + 9));
  }
  EXPECT_LE(log[0].time, log[1].time);
  {
    std::lock_guard<std::mutex> lock(m);
    // 4 = the Out and In records of the unlogged exchange plus those of the logged one: the
    // observer does not depend on the log switch.
    EXPECT_EQ(observed.size(), 4u);
  }
  bus.ClearWireLog();
  EXPECT_TRUE(bus.WireLog().empty());
  // Passing null removes the observer; the mutex and vector captured above are no longer used
  // after this.
  bus.SetWireObserver(nullptr);
  ASSERT_EQ(handle->Write(out, sizeof out, &n, 100), HidIoStatus::Ok);
  std::lock_guard<std::mutex> lock(m);
  // Still 4: once the observer is removed, the third exchange reaches it with neither direction.
  EXPECT_EQ(observed.size(), 4u);
}

// ---- Set-output-report ----

// Keeps every output report with the entry point it came through.
class RecordingModel : public InterfaceModel {
 public:
  // `control` is true when the report came through `OnSetOutputReport` and false when it came
  // through `OnOutputReport`.
  struct Call {
    bool control;
    std::vector<uint8_t> bytes;
    bool operator==(const Call& other) const {
      return control == other.control && bytes == other.bytes;
    }
  };
  void OnOutputReport(const uint8_t* report, size_t length) override { Add(false, report, length); }
  // By overriding this, the model tells set-report calls apart from interrupt writes;
  // `SetOutputReportGoesToOnOutputReportByDefault` shows that a model without this override
  // receives set-reports through `OnOutputReport`.
  void OnSetOutputReport(const uint8_t* report, size_t length) override {
    Add(true, report, length);
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  // Both entry points share this mutex-guarded list, so `Calls()` can be read from the test
  // thread.
  void Add(bool control, const uint8_t* report, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({control, std::vector<uint8_t>(report, report + length)});
  }
  std::mutex mutex_;
  std::vector<Call> calls_;
};

TEST_F(BusTest, SetOutputReportReachesTheModelAsAControlTransfer) {
  RecordingModel model;
  const int other = bus.Plug(5, 6, 7, {{0, kTwoCollections, &model}});
  ASSERT_GT(other, 0);
  // Index 3 is the first path after the fixture device's three, which is the new device's
  // collection 1; that collection owns report 1, which both reports below use.
  auto handle = bus.Open(ListPaths(bus).at(3), kReadWrite);  // its collection 1
  ASSERT_TRUE(handle);
  bus.SetWireLogEnabled(true);

  const std::vector<uint8_t> control = {1, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  const std::vector<uint8_t> interrupt = {1, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
  ASSERT_EQ(handle->SetOutputReport(control.data(), control.size()), HidIoStatus::Ok);
  size_t n = 0;
  ASSERT_EQ(handle->Write(interrupt.data(), interrupt.size(), &n, 100), HidIoStatus::Ok);

  EXPECT_EQ(model.Calls(),
            (std::vector<RecordingModel::Call>{{true, control}, {false, interrupt}}));
  const auto log = bus.WireLog();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& r : log) {
    EXPECT_EQ(r.direction, WireRecord::Direction::Out);
    EXPECT_EQ(r.deviceId, other);
    EXPECT_EQ(r.interfaceNumber, 0);
  }
  // Both transfers are logged as Out on interface 0; only the endpoint field tells the set-report
  // (Control) apart from the write (Interrupt).
  EXPECT_EQ(log[0].endpoint, WireRecord::Endpoint::Control);
  EXPECT_EQ(log[0].bytes, control);
  EXPECT_EQ(log[1].endpoint, WireRecord::Endpoint::Interrupt);
  EXPECT_EQ(log[1].bytes, interrupt);
  bus.Unplug(other);
}

// A model that does not tell the endpoints apart takes a set-report as any
// other output report: the echo model answers it.
TEST_F(BusTest, SetOutputReportGoesToOnOutputReportByDefault) {
  auto handle = OpenOrDie(single);
  const std::vector<uint8_t> out = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(handle->SetOutputReport(out.data(), out.size()), HidIoStatus::Ok);
  EXPECT_EQ(echo0.calls, 1);
  EXPECT_EQ(Poll(*handle), out);
}

TEST_F(BusTest, SetOutputReportMustBeExactlyTheOutputReport) {
  auto rw = OpenOrDie(col1);
  auto noOutput = OpenOrDie(col2);
  auto readOnly = OpenOrDie(col1, kReadOnly);
  struct Case {
    const char* name;
    platform::HidHandle* handle;
    size_t length;
    bool withBuffer;
    HidIoStatus expected;
  };
  // Set-report follows the same length and access checks as `Write`. In addition, a null buffer is
  // refused even when the length is right.
  for (const Case& c : {Case{"whole report", rw.get(), 9, true, HidIoStatus::Ok},
                        Case{"one byte short", rw.get(), 8, true, HidIoStatus::Error},
                        Case{"one byte long", rw.get(), 10, true, HidIoStatus::Error},
                        Case{"no buffer", rw.get(), 9, false, HidIoStatus::Error},
                        Case{"no output report", noOutput.get(), 9, true, HidIoStatus::Error},
                        Case{"read-only", readOnly.get(), 9, true, HidIoStatus::Error}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> report(c.length, 0);
    report[0] = 1;
    EXPECT_EQ(c.handle->SetOutputReport(c.withBuffer ? report.data() : nullptr, c.length),
              c.expected);
  }
  // Only the whole-report case reached the model.
  EXPECT_EQ(echo1.calls, 1);
}

TEST_F(BusTest, SetOutputReportFailsOnAnAbortedOrUnpluggedHandle) {
  auto aborted = OpenOrDie(col1);
  auto unplugged = OpenOrDie(col1);
  aborted->Abort();
  const uint8_t report[9] = {1};
  // An aborted handle refuses set-report with `Aborted`.
  EXPECT_EQ(aborted->SetOutputReport(report, sizeof report), HidIoStatus::Aborted);
  bus.Unplug(id);
  // After an unplug, set-report fails with `Error`; neither call reaches the model.
  EXPECT_EQ(unplugged->SetOutputReport(report, sizeof report), HidIoStatus::Error);
  EXPECT_EQ(echo1.calls, 0);
}

// ---- Threads ----

// Exchanges on one thread while another plugs and unplugs other devices and
// finally this one: the exchanges end with Error, nothing hangs.
TEST_F(BusTest, PlugAndUnplugWhileExchanging) {
  auto handle = OpenOrDie(col1);
  std::atomic<int> exchanges{0};
  // The host loop stops at its first failed write or read; the last unplug below is meant to end
  // it through that path.
  auto host = std::async(std::launch::async, [&] {
    uint8_t out[9] = {1};
    uint8_t in[16];
    size_t n = 0;
    for (;;) {
      if (handle->Write(out, sizeof out, &n, 100) != HidIoStatus::Ok) return;
      const HidIoStatus s = handle->Read(in, sizeof in, &n, -1);
      if (s != HidIoStatus::Ok) return;
      ++exchanges;
    }
  });
  // Fifty times, another device is plugged, opened and unplugged while the exchanges on the
  // fixture device continue.
  for (int i = 0; i < 50; ++i) {
    // Declared inside the loop so it is destroyed only after `Unplug(other)` has removed the
    // device that points at it.
    EchoModel model(bus, 0);
    const int other = bus.Plug(5, 6, 7, {{0, kOneCollection, &model}});
    model.SetDevice(other);
    auto h = bus.Open(ListPaths(bus).back(), kReadWrite);
    ASSERT_TRUE(h);
    (void)bus.IsPresent(col1);
    bus.Unplug(other);
  }
  // Waits for at least 100 completed exchanges, giving up after 10 s.
  const auto deadline = Clock::now() + 10s;
  while (exchanges < 100 && Clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(exchanges, 100);
  // This unplug wakes the host's blocked read with `Error`, which ends its loop; the 10 s bound
  // turns a hang into a test failure.
  bus.Unplug(id);
  ASSERT_EQ(host.wait_for(10s), std::future_status::ready);
}

// ---- Access and change events ----

TEST_F(BusTest, ARefusingDeviceOpensOnlyWithoutAccess) {
  auto before = OpenOrDie(col1);  // open before the refusal: not affected
  // Refusal applies only to opens made after this call: `before` keeps working, and the device
  // stays present and listed.
  bus.SetAccessRefused(id, true);
  struct Case {
    const char* name;
    HidOpenMode mode;
    HidOpenStatus status;
  };
  for (const Case& c : {Case{"read", kReadOnly, HidOpenStatus::AccessDenied},
                        Case{"read and write", kReadWrite, HidOpenStatus::AccessDenied},
                        Case{"write", HidOpenMode{false, true, false}, HidOpenStatus::AccessDenied},
                        Case{"presence", HidOpenMode{}, HidOpenStatus::Ok}}) {
    SCOPED_TRACE(c.name);
    HidOpenStatus status = HidOpenStatus::Error;
    // Any mode that reads or writes is refused with `AccessDenied`; a presence-only open still
    // succeeds.
    EXPECT_EQ(bus.Open(col2, c.mode, &status) != nullptr, c.status == HidOpenStatus::Ok);
    EXPECT_EQ(status, c.status);
  }
  EXPECT_TRUE(bus.IsPresent(col2));
  EXPECT_EQ(ListPaths(bus).size(), 3u);
  uint8_t out[9] = {1};
  size_t n = 0;
  EXPECT_EQ(before->Write(out, sizeof out, &n, 0), HidIoStatus::Ok);

  // Clearing the refusal makes full opens succeed again.
  bus.SetAccessRefused(id, false);
  HidOpenStatus status = HidOpenStatus::Error;
  EXPECT_TRUE(bus.Open(col2, kReadWrite, &status));
  EXPECT_EQ(status, HidOpenStatus::Ok);
  // The other reasons an open fails.
  auto exclusive = OpenOrDie(col2, HidOpenMode{true, true, true});
  // An exclusive handle held elsewhere makes another writer's open fail with `Busy`.
  EXPECT_FALSE(bus.Open(col2, kReadWrite, &status));
  EXPECT_EQ(status, HidOpenStatus::Busy);
  bus.Unplug(id);
  // After an unplug, opens fail with `NotPresent`.
  EXPECT_FALSE(bus.Open(col2, kReadOnly, &status));
  EXPECT_EQ(status, HidOpenStatus::NotPresent);
}

TEST_F(BusTest, WatchesHearOfPlugsUnplugsAndAccessChanges) {
  // The watch is created before any change, so each step below sees only what that step did.
  std::unique_ptr<platform::HidChangeWatch> watch = bus.WatchChanges(nullptr);
  ASSERT_TRUE(watch);
  platform::StopEvent stop;
  EchoModel model(bus, 0);
  int other = 0;
  struct Step {
    const char* what;
    std::function<void()> act;
    HidChangeWait result;
  };
  // Each step acts and then polls with a 0 ms wait. Two changes in one step give a single
  // `Changed`, after which nothing is left. Setting an access value that is already set raises no
  // event, and a change made with the third argument false is silent.
  const Step steps[] = {
      {"nothing", [] {}, HidChangeWait::Timeout},
      {"plug", [&] { other = bus.Plug(5, 6, 7, {{0, kOneCollection, &model}}); },
       HidChangeWait::Changed},
      {"two changes make one", [&] {
         bus.SetAccessRefused(other, true);
         bus.SetAccessRefused(id, true);
       },
       HidChangeWait::Changed},
      {"nothing left", [] {}, HidChangeWait::Timeout},
      {"the same access again", [&] { bus.SetAccessRefused(other, true); },
       HidChangeWait::Timeout},
      {"a silent access change", [&] { bus.SetAccessRefused(other, false, false); },
       HidChangeWait::Timeout},
      {"unplug", [&] { bus.Unplug(other); }, HidChangeWait::Changed},
      {"events off", [&] { bus.SetChangeWatchBroken(true); }, HidChangeWait::Broken},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // Each wait uses the same stop event, which is never signalled here.
    EXPECT_EQ(watch->Wait(stop, 0ms), step.result);
  }
  std::string why;
  // While change events are broken, creating a new watch fails and writes a reason into `why`.
  EXPECT_FALSE(bus.WatchChanges(&why));
  EXPECT_FALSE(why.empty());
}

TEST_F(BusTest, AWaitWithoutTimeLimitEndsOnAChangeOrAStop) {
  std::unique_ptr<platform::HidChangeWatch> watch = bus.WatchChanges(nullptr);
  ASSERT_TRUE(watch);
  platform::StopEvent stop;
  platform::StopEvent otherStop;
  // A wait of -1 ms has no time limit; it ends only on a change or on its own stop event.
  auto waiter = std::async(std::launch::async, [&] { return watch->Wait(stop, -1ms); });
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
  bus.SetAccessRefused(id, true);
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), HidChangeWait::Changed);

  waiter = std::async(std::launch::async, [&] { return watch->Wait(stop, -1ms); });
  // Signalling a stop event that was not passed to this wait must not end it.
  otherStop.Signal();  // not this wait's
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
  stop.Signal();
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), HidChangeWait::Stopped);
  // The stop event stays signalled, so a later wait with it returns `Stopped` at once.
  EXPECT_EQ(watch->Wait(stop, -1ms), HidChangeWait::Stopped);  // signalled before
}

TEST(SimulationTest, ADeviceMarkedNoaccessRefusesItsNodes) {
  struct Case {
    const char* list;
    bool parses;
    HidOpenStatus status;
  };
  // `+noaccess` makes the device refuse opens. An unknown word after `+`, or nothing after it,
  // fails the parse and sets an error message.
  for (const Case& c : {Case{"keyboard", true, HidOpenStatus::Ok},
                        Case{"keyboard:b2@0x0102+noaccess", true, HidOpenStatus::AccessDenied},
                        Case{"keyboard+noaccess", true, HidOpenStatus::AccessDenied},
                        Case{"keyboard+bogus", false, HidOpenStatus::Ok},
                        Case{"keyboard+", false, HidOpenStatus::Ok}}) {
    SCOPED_TRACE(c.list);
    std::string error;
    std::unique_ptr<Simulation> sim = Simulation::FromList(c.list, &error);
    ASSERT_EQ(sim != nullptr, c.parses) << error;
    if (!sim) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    sim->PlugAll();
    // Unplugged and plugged again, it still refuses (as a node without a
    // rule does).
    sim->SetPlugged(0, false);
    // The refusal still holds after the device is unplugged and plugged again.
    sim->SetPlugged(0, true);
    const std::vector<std::string> paths = ListPaths(sim->Bus());
    ASSERT_FALSE(paths.empty());
    // Every path of the device answers a read-only open with the expected status: `AccessDenied`
    // when refused, `Ok` otherwise.
    for (const std::string& path : paths) {
      HidOpenStatus status = HidOpenStatus::Error;
      (void)sim->Bus().Open(path, kReadOnly, &status);
      EXPECT_EQ(status, c.status) << path;
    }
  }
}

}  // namespace
}  // namespace orvik::sim
