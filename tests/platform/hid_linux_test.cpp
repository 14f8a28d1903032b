/*
 * Tests the Linux HID backend: the text paths that name one collection of a hidraw node, the
 * parsing of sysfs and udev values, the routing of input reports by report descriptor,
 * enumeration, exclusive locks, report transfers, set-output-report, change watches and the choice
 * of the current platform. Transfers run on a non-blocking SOCK_SEQPACKET socket pair. The host
 * end goes to LinuxHidHandle, and the test plays the device on the other end. HandleTest::Make
 * must run before any of the transfer helpers, and the handle owns the host end from then on.
 * Change watches are driven the same way, through a socket pair, a pipe or a temporary folder.
 */
#include "platform/hid_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

// One vendor collection, 8-byte input and output reports, no report ids.
const Bytes kUnnumbered = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                           0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02,
                           0xC0};
// Two vendor collections on one interface: the first owns input reports 1
// and 2, the second input report 3 and output report 4.
const Bytes kTwoCollections = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x04, 0x85, 0x01, 0x09, 0x01, 0x81, 0x02, 0x85, 0x02, 0x09, 0x01, 0x81, 0x02,
    0xC0,  //
    0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x04, 0x85, 0x03, 0x09, 0x02, 0x81, 0x02, 0x85, 0x04, 0x09, 0x02, 0x91, 0x02,
    0xC0};
// Serves as a descriptor that does not parse. Create refuses it, and enumeration lists no path for
// it.
const Bytes kUnbalanced = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x81, 0x02};

// ---- paths ----

struct PathCase {
  uint16_t vid;
  uint16_t pid;
  // -1 means the path has no "mi_" field. Any other value is printed as two hex digits, so 2 gives
  // "mi_02" and 0xff gives "mi_ff".
  int interfaceNumber;
  // 0 means the path has no "col" field. Other values take at least two lowercase hex digits, so 3
  // gives "col03", 0x1a gives "col1a" and 0x100 gives "col100".
  int collectionNumber;
  // Device node written after the second '#', verbatim.
  const char* node;
  const char* path;
};

// MakeHidPath and ParseHidPath must be inverses. The ids are printed as four lowercase hex digits,
// so 0xABCD becomes "abcd".
TEST(HidPathTest, MakeAndParseAgree) {
  const PathCase cases[] = {
      {0x046d, 0xc52b, 2, 3, "/dev/hidraw3", "hid#vid_046d&pid_c52b&mi_02&col03#/dev/hidraw3"},
      {0x0001, 0xABCD, -1, 0, "/dev/hidraw0", "hid#vid_0001&pid_abcd#/dev/hidraw0"},
      // Interface 0 is a real interface, not an absent one.
      {0x1234, 0x0000, 0, 0, "/dev/hidraw10", "hid#vid_1234&pid_0000&mi_00#/dev/hidraw10"},
      {0xffff, 0xffff, -1, 0x1a, "/dev/hidraw1", "hid#vid_ffff&pid_ffff&col1a#/dev/hidraw1"},
      {0x0b05, 0x1866, 0xff, 0x100, "/dev/hidraw2",
       "hid#vid_0b05&pid_1866&mi_ff&col100#/dev/hidraw2"},
  };
  // Each case is checked in both directions, so a format change made to only one of the two
  // functions fails here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MakeHidPath(c.vid, c.pid, c.interfaceNumber, c.collectionNumber, c.node), c.path);
    detail::HidPathParts parts;
    // Stops the whole test on the first path that does not parse, since the field checks below
    // would otherwise read an unfilled struct.
    ASSERT_TRUE(detail::ParseHidPath(c.path, &parts));
    EXPECT_EQ(parts.vendorId, c.vid);
    EXPECT_EQ(parts.productId, c.pid);
    EXPECT_EQ(parts.interfaceNumber, c.interfaceNumber);
    EXPECT_EQ(parts.collectionNumber, c.collectionNumber);
    EXPECT_EQ(parts.node, c.node);
  }
}

// Prefix, field names and hex digits may all be upper case and parse to the same values as lower
// case.
TEST(HidPathTest, ParseAcceptsUpperCase) {
  detail::HidPathParts parts;
  ASSERT_TRUE(detail::ParseHidPath("HID#VID_046D&PID_C52B&MI_01&COL02#/dev/hidraw4", &parts));
  EXPECT_EQ(parts.vendorId, 0x046d);
  EXPECT_EQ(parts.productId, 0xc52b);
  EXPECT_EQ(parts.interfaceNumber, 1);
  EXPECT_EQ(parts.collectionNumber, 2);
  EXPECT_EQ(parts.node, "/dev/hidraw4");
}

// Shows what the parser demands. vid and pid must both be present, in that order. "mi_" must come
// before "col". "col00" is refused because collections count from 1. "mi_100" is refused because
// it does not fit 8 bits. "vid_10000" is refused because it exceeds 16 bits. Unknown, empty or
// repeated fields and a missing node are refused too.
TEST(HidPathTest, ParseRejectsMalformedPaths) {
  const char* cases[] = {
      "",
      "hid#",
      "hid#/dev/hidraw0",
      "usb#vid_0001&pid_0002#/dev/hidraw0",
      "hid#vid_0001&pid_0002#",              // no node
      "hid#vid_0001#/dev/hidraw0",           // no product
      "hid#pid_0002&vid_0001#/dev/hidraw0",  // fields out of order
      "hid#vid_0001&pid_0002&col01&mi_00#/dev/hidraw0",
      "hid#vid_0001&pid_0002&col00#/dev/hidraw0",  // collections count from 1
      "hid#vid_0001&pid_0002&mi_100#/dev/hidraw0",  // interface numbers are 8-bit
      "hid#vid_10000&pid_0002#/dev/hidraw0",
      "hid#vid_00g1&pid_0002#/dev/hidraw0",
      "hid#vid_&pid_0002#/dev/hidraw0",
      "hid#vid_0001&pid_0002&#/dev/hidraw0",
      "hid#vid_0001&pid_0002&rev_0100#/dev/hidraw0",
      "hid#vid_0001&pid_0002&mi_00&col01&col02#/dev/hidraw0",
  };
  // A fresh parts struct each time, so one case's output cannot leak into the next.
  for (const char* path : cases) {
    detail::HidPathParts parts;
    EXPECT_FALSE(detail::ParseHidPath(path, &parts)) << path;
  }
}

// HidrawSysname yields the last path component only for "/dev/hidraw" followed by digits. It
// yields an empty string for a missing number, trailing text, a sign, a traversal, a relative
// path, another file, or a seven-digit number.
TEST(HidPathTest, OnlyHidrawNodesHaveASysname) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/hidraw3", "hidraw3"},
      {"/dev/hidraw12", "hidraw12"},
      {"/dev/hidraw", ""},
      {"/dev/hidraw3x", ""},
      {"/dev/hidraw-1", ""},
      {"/dev/hidraw/../sda", ""},
      {"/dev/hidraw1234567", ""},
      {"hidraw3", ""},
      {"/etc/passwd", ""},
  };
  for (const auto& [node, sysname] : cases) EXPECT_EQ(detail::HidrawSysname(node), sysname) << node;
}

// CollectionIndexFromNumber turns a path's collection number into a zero-based index, given how
// many collections the interface has. For example, number 2 of 2 gives index 1. Any number that
// cannot belong to that count gives -1.
TEST(HidPathTest, CollectionNumberMustMatchHowManyCollectionsThereAre) {
  struct Case {
    int number;
    size_t count;
    int index;
  };
  // Number 0 is valid only when there is exactly one collection, and number 1 is invalid then. So
  // a single-collection interface always has a path without "col".
  const Case cases[] = {
      {0, 1, 0},  {0, 2, -1}, {0, 0, -1},  // no "&col": only a single-collection interface
      {1, 2, 0},  {2, 2, 1},  {3, 2, -1},
      {1, 1, -1},  // a single collection is never numbered
      {-1, 3, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::CollectionIndexFromNumber(c.number, c.count), c.index)
        << c.number << " of " << c.count;
  }
}

// ---- sysfs and udev values ----

TEST(SysfsValueTest, Numbers) {
  struct Case {
    const char* text;
    int base;
    // Inclusive upper bound: "ffff" with max 0xffff passes, while "10000" fails.
    uint32_t max;
    bool ok;
    // Checked only when the parse is expected to succeed.
    uint32_t value;
  };
  // Surrounding spaces and a trailing newline are accepted, as in " 2\n". A "0x" prefix, inner
  // spaces, digits outside the base, blank text and values beyond uint32 all fail.
  const Case cases[] = {
      {"046d\n", 16, 0xffff, true, 0x046d}, {" 2\n", 10, 255, true, 2},
      {"0110", 16, 0xffff, true, 0x110},    {"ffff", 16, 0xffff, true, 0xffff},
      {"10000", 16, 0xffff, false, 0},      {"", 16, 0xffff, false, 0},
      {" \n", 10, 255, false, 0},           {"0x46", 16, 0xffff, false, 0},
      {"1 2", 10, 255, false, 0},           {"1a", 10, 255, false, 0},
      {"99999999999999999999", 10, 255, false, 0},
  };
  for (const auto& c : cases) {
    // Any value other than the expected one would show a success that did not store its result.
    // Failed parses are not checked here, so they may or may not leave the output alone.
    uint32_t value = 12345;
    EXPECT_EQ(detail::ParseSysfsNumber(c.text, c.base, c.max, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The property is bus:vendor:product in hex. Vendor and product come as eight digits but must fit
// 16 bits, so "0001046D" is refused while "0000046D" gives 0x046d.
TEST(SysfsValueTest, HidIdProperty) {
  uint32_t bus = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  ASSERT_TRUE(detail::ParseHidIdProperty("0003:0000046D:0000C52B", &bus, &vid, &pid));
  EXPECT_EQ(bus, 3u);
  EXPECT_EQ(vid, 0x046d);
  EXPECT_EQ(pid, 0xc52b);
  ASSERT_TRUE(detail::ParseHidIdProperty("0005:000004E8:00007021", &bus, &vid, &pid));
  EXPECT_EQ(bus, 5u);
  EXPECT_EQ(vid, 0x04e8);

  for (const char* bad : {"", "0003", "0003:0000046D", "0003:0000046D:", "0003::0000C52B",
                          "0003:0001046D:0000C52B", "0003:0000046D:0000C52B:1",
                          "0003:0000046D:C52Bx"}) {
    EXPECT_FALSE(detail::ParseHidIdProperty(bad, &bus, &vid, &pid)) << bad;
  }
}

// ---- which reports belong to which collection ----

std::vector<HidCollectionDescriptor> Parse(const Bytes& descriptor) {
  std::vector<HidCollectionDescriptor> collections;
  // EXPECT rather than ASSERT because a helper that returns a value cannot use ASSERT. A parse
  // failure is recorded and whatever was collected is returned.
  EXPECT_TRUE(ParseReportDescriptor(descriptor.data(), descriptor.size(), &collections));
  return collections;
}

TEST(InputRoutingTest, EachCollectionOwnsItsInputReportIds) {
  const auto collections = Parse(kTwoCollections);
  detail::InputRouting first;
  detail::InputRouting second;
  // kTwoCollections, as its comment says, puts input reports 1 and 2 in collection 0 and input
  // report 3 in collection 1.
  ASSERT_TRUE(detail::RouteInputReports(collections, 0, &first));
  ASSERT_TRUE(detail::RouteInputReports(collections, 1, &second));
  EXPECT_TRUE(first.numbered);
  EXPECT_EQ(first.reportIds, (Bytes{1, 2}));
  EXPECT_TRUE(second.numbered);
  EXPECT_EQ(second.reportIds, (Bytes{3}));  // output report 4 is not read

  detail::InputRouting none;
  // Index 2 equals the number of collections, so it and -1 both have no collection to route.
  EXPECT_FALSE(detail::RouteInputReports(collections, 2, &none));
  EXPECT_FALSE(detail::RouteInputReports(collections, -1, &none));
}

TEST(InputRoutingTest, OneNumberedCollectionNumbersTheWholeInterface) {
  // An empty first collection has no reports of its own, numbered or not.
  Bytes descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0};
  // Appends the part of kTwoCollections after its first 29 bytes. Index 1 of the result then owns
  // input report 3, as the expectation below shows.
  descriptor.insert(descriptor.end(), kTwoCollections.begin() + 29, kTwoCollections.end());
  detail::InputRouting routing;
  ASSERT_TRUE(detail::RouteInputReports(Parse(descriptor), 1, &routing));
  // The first collection carries no report id, yet the interface as a whole is read as numbered.
  EXPECT_TRUE(routing.numbered);
  EXPECT_EQ(routing.reportIds, (Bytes{3}));
}

TEST(InputRoutingTest, UnnumberedInterfaceRoutesReportZero) {
  detail::InputRouting routing;
  ASSERT_TRUE(detail::RouteInputReports(Parse(kUnnumbered), 0, &routing));
  EXPECT_FALSE(routing.numbered);
  // Report 0 here matches the 0x00 byte that Read puts in front of unnumbered reports.
  EXPECT_EQ(routing.reportIds, (Bytes{0}));
}

// ---- enumeration snapshot ----

TEST(EnumerationTest, OnePathPerCollection) {
  // An entry of nullopt is a member whose path could not be made. MakeDeviceSet turns such entries
  // into Error results.
  std::vector<std::optional<std::string>> members;
  // The entry added beforehand shows that AppendCollectionPaths appends rather than replaces.
  members.emplace_back("earlier");

  // Fields in order: node, vendor, product, interface number (-1 for none), whether the descriptor
  // was read, and the descriptor. A single collection gets neither "mi_" nor "col".
  detail::InterfaceRecord single{"/dev/hidraw0", 0x1234, 0x5678, -1, true, kUnnumbered};
  detail::InterfaceRecord twoOnInterface1{"/dev/hidraw5", 0x1234, 0x5678, 1, true,
                                          kTwoCollections};
  detail::AppendCollectionPaths(single, &members);
  // One path per collection, numbered from col01 and in descriptor order.
  detail::AppendCollectionPaths(twoOnInterface1, &members);

  const std::vector<std::optional<std::string>> expected = {
      "earlier",
      "hid#vid_1234&pid_5678#/dev/hidraw0",
      "hid#vid_1234&pid_5678&mi_01&col01#/dev/hidraw5",
      "hid#vid_1234&pid_5678&mi_01&col02#/dev/hidraw5",
  };
  EXPECT_EQ(members, expected);
}

TEST(EnumerationTest, UnusableDescriptorGivesNoMemberAndLaterNodesAreStillListed) {
  // None of these adds an entry, not even a nullopt one, so the later record's paths follow
  // "earlier" directly.
  const detail::InterfaceRecord cases[] = {
      {"/dev/hidraw1", 1, 2, 0, false, {}},          // descriptor not read
      {"/dev/hidraw1", 1, 2, 0, true, kUnbalanced},  // descriptor does not parse
      {"/dev/hidraw1", 1, 2, 0, true, {}},           // empty descriptor
  };
  const detail::InterfaceRecord later{"/dev/hidraw5", 0x1234, 0x5678, 1, true, kTwoCollections};
  for (const auto& record : cases) {
    SCOPED_TRACE(record.descriptor.size());
    std::vector<std::optional<std::string>> members;
    members.emplace_back("earlier");
    detail::AppendCollectionPaths(record, &members);
    detail::AppendCollectionPaths(later, &members);
    const std::vector<std::optional<std::string>> expected = {
        "earlier",
        "hid#vid_1234&pid_5678&mi_01&col01#/dev/hidraw5",
        "hid#vid_1234&pid_5678&mi_01&col02#/dev/hidraw5",
    };
    EXPECT_EQ(members, expected);
  }
}

TEST(EnumerationTest, FailingMemberDoesNotEndTheSet) {
  // A failing member gives Error, but members after it can still be read. Every index from the
  // size upward, up to UINT32_MAX, gives NoMoreItems, and a null output gives Error.
  auto set = detail::MakeDeviceSet({"a", std::nullopt, "b"});
  std::string path = "untouched";
  EXPECT_EQ(set->Member(0, &path), HidEnumStatus::Ok);
  EXPECT_EQ(path, "a");
  EXPECT_EQ(set->Member(1, &path), HidEnumStatus::Error);
  EXPECT_EQ(set->Member(2, &path), HidEnumStatus::Ok);
  EXPECT_EQ(path, "b");
  EXPECT_EQ(set->Member(3, &path), HidEnumStatus::NoMoreItems);
  EXPECT_EQ(set->Member(UINT32_MAX, &path), HidEnumStatus::NoMoreItems);
  EXPECT_EQ(set->Member(0, nullptr), HidEnumStatus::Error);
}

// ---- exclusive opens ----

class ExclusiveLockTest : public ::testing::Test {
 protected:
  // mkstemp makes a unique file, which is closed at once so that only the descriptors OpenFile
  // opens hold it.
  void SetUp() override {
    char name[] = "/tmp/orvik_lock_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(close(fd), 0);
    path_ = name;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // Every descriptor is recorded in fds_, so the destructor closes any still open after a failed
  // assertion returned early.
  int OpenFile(bool writable) {
    int fd = open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  ~ExclusiveLockTest() override {
    for (int fd : fds_) close(fd);
  }

  std::string path_;
  std::vector<int> fds_;
};

// Two opens of the same file with a lock each. A writer shuts out any other exclusive open of its
// collection index, and readers share it. Different indexes of one interface do not touch each
// other.
TEST_F(ExclusiveLockTest, WritersExcludeEveryOtherExclusiveOpenOfTheirCollection) {
  struct Case {
    bool firstWrites;
    int firstIndex;
    bool secondWrites;
    int secondIndex;
    bool secondGetsIt;
  };
  const Case cases[] = {
      {true, 0, true, 0, false}, {true, 0, false, 0, false}, {false, 0, true, 0, false},
      {false, 0, false, 0, true},  // readers share
      {true, 0, true, 1, true},    // another collection of the interface
      {true, 2, true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstWrites << c.firstIndex << c.secondWrites
                                    << c.secondIndex);
    int first = OpenFile(c.firstWrites);
    int second = OpenFile(c.secondWrites);
    ASSERT_TRUE(detail::LockCollectionForExclusiveUse(first, c.firstIndex, c.firstWrites));
    EXPECT_EQ(detail::LockCollectionForExclusiveUse(second, c.secondIndex, c.secondWrites),
              c.secondGetsIt);
    // Closing both descriptors releases the locks before the next case. fds_ is cleared so the
    // destructor does not close them again.
    for (int fd : {first, second}) ASSERT_EQ(close(fd), 0);
    fds_.clear();
  }
}

// After the first descriptor is closed, the same second descriptor that was refused gets the lock.
TEST_F(ExclusiveLockTest, ClosingReleasesTheCollection) {
  int first = OpenFile(true);
  ASSERT_TRUE(detail::LockCollectionForExclusiveUse(first, 0, true));
  int second = OpenFile(true);
  EXPECT_FALSE(detail::LockCollectionForExclusiveUse(second, 0, true));
  ASSERT_EQ(close(first), 0);
  // The first descriptor is already closed and must not be closed again in the destructor.
  fds_.erase(fds_.begin());
  EXPECT_TRUE(detail::LockCollectionForExclusiveUse(second, 0, true));
}

// ---- handle transfers ----
//
// A SOCK_SEQPACKET pair keeps message boundaries the way hidraw keeps report
// boundaries: one report per read, a short read cuts the report.

class HandleTest : public ::testing::Test {
 protected:
  // Creates a socket pair and hands the host end to a new handle, replacing any earlier one.
  // deviceFd_ keeps the other end for the test to act as the device.
  void Make(const Bytes& descriptor, int collectionIndex, bool canRead = true,
            bool canWrite = true) {
    int fds[2];
    // Non-blocking, so device-side sends and receives, and the filling in BlockWrites, never hang
    // the test.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    hostFd_ = fds[0];
    deviceFd_ = fds[1];
    handle_ = LinuxHidHandle::Create(hostFd_, canRead, canWrite, descriptor, collectionIndex,
                                     HidAttributes{0x1234, 0x5678, 0x0100});
    ASSERT_NE(handle_, nullptr);
  }
  // Only the device end is the test's to close. The host end goes with handle_.
  ~HandleTest() override {
    if (deviceFd_ >= 0) close(deviceFd_);
  }
  // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE. Each send is one
  // record, like one report.
  void DeviceSends(const Bytes& report) {
    ASSERT_EQ(send(deviceFd_, report.data(), report.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(report.size()));
  }
  // 256 bytes holds any report the tests write. On a failed recv it returns an empty buffer.
  Bytes DeviceReceives() {
    Bytes buffer(256);
    ssize_t n = recv(deviceFd_, buffer.data(), buffer.size(), 0);
    EXPECT_GE(n, 0);
    buffer.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return buffer;
  }
  // deviceFd_ is set to -1 so the destructor does not close it a second time.
  void DeviceGoesAway() {
    ASSERT_EQ(close(deviceFd_), 0);
    deviceFd_ = -1;
  }
  // Reads with the given timeout; the report read is left in report_.
  HidIoStatus Read(int timeoutMs, size_t length = 64) {
    // The 0xEE fill and the 99 count reveal whether Read wrote either. report_ is then cut to the
    // transferred length, so a Timeout with nothing transferred leaves it empty.
    report_.assign(length, 0xEE);
    size_t transferred = 99;
    HidIoStatus status = handle_->Read(report_.data(), report_.size(), &transferred, timeoutMs);
    report_.resize(transferred);
    return status;
  }
  // Fills the host side's send buffer so that a write has to wait.
  void BlockWrites() {
    // Sends until the kernel buffer is full, so the peer must read before any further write can
    // finish.
    Bytes chunk(1024, 0x11);
    while (send(hostFd_, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    // Confirms the loop ended because the buffer was full, not because of some other error.
    ASSERT_EQ(errno, EAGAIN);
  }

  // Aborts while the thread waits in a transfer and expects the transfer to
  // end soon after. Should the abort not wake it, taking the device away does,
  // so that a broken abort fails the test instead of hanging it.
  void AbortAndJoin(std::thread& waiter) {
    // The watcher joins the waiter so that the join can be waited on with a time limit through the
    // future.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread watcher([&] {
      waiter.join();
      done.set_value();
    });
    const auto start = Clock::now();
    handle_->Abort();
    if (finished.wait_for(milliseconds(200)) != std::future_status::ready) {
      ADD_FAILURE() << "abort did not end the wait within 200 ms";
      // Closing the device end makes the waiting transfer fail, so the join completes instead of
      // hanging.
      DeviceGoesAway();
    }
    watcher.join();
    // The failure message above and this check together report a slow abort.
    EXPECT_LT(Clock::now() - start, milliseconds(200));
  }

  int hostFd_ = -1;  // owned by the handle
  int deviceFd_ = -1;
  std::unique_ptr<LinuxHidHandle> handle_;
  Bytes report_;
};

TEST_F(HandleTest, UnnumberedReportGetsAZeroReportId) {
  // An unnumbered report gains a leading zero byte as its id, so the three bytes sent are read as
  // four.
  Make(kUnnumbered, 0);
  DeviceSends({0xAA, 0xBB, 0xCC});
  ASSERT_EQ(Read(100), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x00, 0xAA, 0xBB, 0xCC}));
}

TEST_F(HandleTest, NumberedReportKeepsItsId) {
  // A numbered report already starts with its id, so it arrives as sent.
  Make(kTwoCollections, 0);
  DeviceSends({0x02, 0x10, 0x20});
  ASSERT_EQ(Read(100), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x02, 0x10, 0x20}));
}

TEST_F(HandleTest, ReportsOfOtherCollectionsAreSkipped) {
  // Collection 1 owns only input report 3. The reports with ids 1, 2 and 4 are consumed and
  // dropped, and the two id-3 reports come back in order.
  Make(kTwoCollections, 1);
  DeviceSends({0x01, 0xA1});
  DeviceSends({0x02, 0xA2});
  DeviceSends({0x04, 0xA4});  // an id no input report has
  DeviceSends({0x03, 0xA3});
  DeviceSends({0x01, 0xB1});
  DeviceSends({0x03, 0xB3});
  ASSERT_EQ(Read(100), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x03, 0xA3}));
  ASSERT_EQ(Read(100), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x03, 0xB3}));
}

// Reports that belong to other collections do not count as input. The read waits the full timeout
// and transfers nothing.
TEST_F(HandleTest, OnlyOtherCollectionsReportsEndsInTimeout) {
  Make(kTwoCollections, 1);
  DeviceSends({0x01, 0xA1});
  DeviceSends({0x02, 0xA2});
  const auto start = Clock::now();
  EXPECT_EQ(Read(100), HidIoStatus::Timeout);
  EXPECT_GE(Clock::now() - start, milliseconds(100));
  EXPECT_TRUE(report_.empty());
}

// A 3-byte buffer takes the first three bytes of the 8-byte report. The rest of that record is
// lost, and the next read gets the following report whole.
TEST_F(HandleTest, LongReportIsCutAndTheNextStaysWhole) {
  Make(kTwoCollections, 0);
  DeviceSends({0x01, 1, 2, 3, 4, 5, 6, 7});
  DeviceSends({0x02, 9});
  ASSERT_EQ(Read(100, 3), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x01, 1, 2}));
  ASSERT_EQ(Read(100), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x02, 9}));
}

// With one byte of room, only the inserted zero id fits and the data byte is dropped.
TEST_F(HandleTest, UnnumberedReportIntoOneByteKeepsOnlyTheId) {
  Make(kUnnumbered, 0);
  DeviceSends({0xAA, 0xBB});
  ASSERT_EQ(Read(100, 1), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x00}));
}

// Covers both a zero timeout and a nonzero one. The 500 ms upper bound allows for scheduling
// delay.
TEST_F(HandleTest, TimesOutAfterTheTimeGiven) {
  Make(kUnnumbered, 0);
  const int timeouts[] = {0, 100};
  for (int timeoutMs : timeouts) {
    const auto start = Clock::now();
    EXPECT_EQ(Read(timeoutMs), HidIoStatus::Timeout);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(timeoutMs));
    EXPECT_LT(elapsed, milliseconds(timeoutMs + 500));
  }
}

// A zero timeout still returns a report that is already queued.
TEST_F(HandleTest, ZeroTimeoutStillTakesAQueuedReport) {
  Make(kUnnumbered, 0);
  DeviceSends({0x42});
  ASSERT_EQ(Read(0), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x00, 0x42}));
}

TEST_F(HandleTest, AbortWakesAnUnlimitedRead) {
  Make(kUnnumbered, 0);
  // A timeout of -1 has no limit, so only the abort can end this read.
  std::thread reader([this] { EXPECT_EQ(Read(-1), HidIoStatus::Aborted); });
  // Gives the reader time to reach its wait before the abort.
  std::this_thread::sleep_for(milliseconds(50));
  AbortAndJoin(reader);
}

// The write must stay pending because BlockWrites filled the buffer. After the abort it reports
// Aborted with zero bytes transferred.
TEST_F(HandleTest, AbortWakesAWaitingWrite) {
  Make(kUnnumbered, 0);
  BlockWrites();
  std::thread writer([this] {
    const Bytes out = {0x00, 1, 2};
    size_t transferred = 99;
    EXPECT_EQ(handle_->Write(out.data(), out.size(), &transferred, -1), HidIoStatus::Aborted);
    EXPECT_EQ(transferred, 0u);
  });
  std::this_thread::sleep_for(milliseconds(50));
  AbortAndJoin(writer);
}

// Abort persists: a report still queued is not returned, and every later transfer fails at once,
// whatever its timeout.
TEST_F(HandleTest, AbortedHandleFailsEveryLaterTransferAtOnce) {
  Make(kUnnumbered, 0);
  DeviceSends({0x01});
  handle_->Abort();
  handle_->Abort();  // a second abort changes nothing
  const auto start = Clock::now();
  EXPECT_EQ(Read(-1), HidIoStatus::Aborted);
  EXPECT_EQ(Read(1000), HidIoStatus::Aborted);
  const Bytes out = {0x00, 1};
  size_t transferred = 99;
  EXPECT_EQ(handle_->Write(out.data(), out.size(), &transferred, -1), HidIoStatus::Aborted);
  EXPECT_EQ(transferred, 0u);
  EXPECT_LT(Clock::now() - start, milliseconds(200));
}

// With the buffer full, the write waits out the whole 100 ms and reports nothing transferred.
TEST_F(HandleTest, WriteTimesOutWhenTheNodeTakesNothing) {
  Make(kUnnumbered, 0);
  BlockWrites();
  const Bytes out = {0x00, 1, 2};
  size_t transferred = 99;
  const auto start = Clock::now();
  EXPECT_EQ(handle_->Write(out.data(), out.size(), &transferred, 100), HidIoStatus::Timeout);
  EXPECT_GE(Clock::now() - start, milliseconds(100));
  EXPECT_EQ(transferred, 0u);
}

TEST_F(HandleTest, WritePassesTheReportThroughWithItsId) {
  const std::pair<const Bytes*, Bytes> cases[] = {
      {&kUnnumbered, {0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
      {&kTwoCollections, {0x04, 9, 8, 7, 6}},
  };
  for (const auto& [descriptor, out] : cases) {
    // Output report 4 belongs to the second collection of kTwoCollections, so that descriptor
    // needs index 1.
    Make(*descriptor, descriptor == &kTwoCollections ? 1 : 0);
    size_t transferred = 0;
    ASSERT_EQ(handle_->Write(out.data(), out.size(), &transferred, 100), HidIoStatus::Ok);
    EXPECT_EQ(transferred, out.size());
    EXPECT_EQ(DeviceReceives(), out);
    // Closes this round's device end before the next Make replaces deviceFd_.
    DeviceGoesAway();
  }
}

// A report queued before the peer closed is still read. After that, each read fails with Error
// instead of timing out.
TEST_F(HandleTest, QueuedReportsOutliveTheDeviceThenReadsFail) {
  Make(kUnnumbered, 0);
  DeviceSends({0x77});
  DeviceGoesAway();
  ASSERT_EQ(Read(100), HidIoStatus::Ok);
  EXPECT_EQ(report_, (Bytes{0x00, 0x77}));
  EXPECT_EQ(Read(500), HidIoStatus::Error);
  EXPECT_EQ(Read(500), HidIoStatus::Error);
}

TEST_F(HandleTest, WriteToAGoneDeviceFails) {
  Make(kUnnumbered, 0);
  DeviceGoesAway();
  const Bytes out = {0x00, 1};
  size_t transferred = 99;
  // The closed peer makes the write fail with Error at once, even with no time limit.
  EXPECT_EQ(handle_->Write(out.data(), out.size(), &transferred, -1), HidIoStatus::Error);
  EXPECT_EQ(transferred, 0u);
}

TEST_F(HandleTest, TransfersWithoutAccessOrRoomFail) {
  uint8_t byte = 0;
  size_t transferred = 99;
  // A handle opened without read or write access refuses both directions, even with a report
  // queued.
  Make(kUnnumbered, 0, /*canRead=*/false, /*canWrite=*/false);
  DeviceSends({0x01});
  EXPECT_EQ(handle_->Read(&byte, 1, &transferred, 0), HidIoStatus::Error);
  EXPECT_EQ(handle_->Write(&byte, 1, &transferred, 0), HidIoStatus::Error);
  EXPECT_EQ(transferred, 0u);
  DeviceGoesAway();

  // With full access, a zero length, a null buffer or a null count are each refused.
  Make(kUnnumbered, 0);
  DeviceSends({0x01});
  EXPECT_EQ(handle_->Read(&byte, 0, &transferred, 0), HidIoStatus::Error);
  EXPECT_EQ(handle_->Read(nullptr, 1, &transferred, 0), HidIoStatus::Error);
  EXPECT_EQ(handle_->Read(&byte, 1, nullptr, 0), HidIoStatus::Error);
  EXPECT_EQ(handle_->Write(&byte, 0, &transferred, 0), HidIoStatus::Error);
  EXPECT_EQ(handle_->Write(nullptr, 1, &transferred, 0), HidIoStatus::Error);
  // None of the refused reads took the queued report.
  EXPECT_EQ(Read(0), HidIoStatus::Ok);
}

// ---- set-output-report ----

// Collects the lines of the HID debug category while it lives. A request the
// kernel refused is logged with its ioctl, so the lines tell whether the
// kernel was asked at all.
class HidLogCapture {
 public:
  // Turns the Hid category on and keeps only its lines. The mutex guards lines_ in case the sink
  // is called from another thread.
  HidLogCapture() {
    EnableDebugLog(LogCategory::Hid, true);
    SetDebugSink([this](LogCategory category, std::string_view line) {
      if (category != LogCategory::Hid) return;
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // The sink is cleared first, so no line reaches it once this object has gone.
  ~HidLogCapture() {
    SetDebugSink({});
    EnableDebugLog(LogCategory::Hid, false);
  }
  // Copies are deleted because the sink holds this object's address.
  HidLogCapture(const HidLogCapture&) = delete;
  HidLogCapture& operator=(const HidLogCapture&) = delete;

  // The request is identified only by the ioctl's name appearing in a logged line.
  bool KernelWasAsked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [](const std::string& line) {
      return line.find("HIDIOCSOUTPUT") != std::string::npos;
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A socket and /dev/null are not hidraw nodes, so the kernel refuses the ioctl. The log shows it
// was asked.
TEST_F(HandleTest, SetOutputReportOnANodeThatIsNotHidrawFailsWithoutWriting) {
  const Bytes out = {0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  {
    HidLogCapture log;
    Make(kUnnumbered, 0);
    EXPECT_EQ(handle_->SetOutputReport(out.data(), out.size()), HidIoStatus::Error);
    EXPECT_TRUE(log.KernelWasAsked());
    // The report did not go out as an interrupt write instead.
    uint8_t byte = 0;
    // Nothing is queued at the device end, so the report was not sent as a plain write in place of
    // the ioctl.
    EXPECT_EQ(recv(deviceFd_, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
  {
    HidLogCapture log;
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    // Default attributes are enough, because only SetOutputReport is exercised.
    auto handle = LinuxHidHandle::Create(devNull, true, true, kUnnumbered, 0, {});
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->SetOutputReport(out.data(), out.size()), HidIoStatus::Error);
    EXPECT_TRUE(log.KernelWasAsked());
  }
}

// Each refused call returns its status before any ioctl is issued, which the log confirms. An
// aborted handle gives Aborted, and the other cases give Error.
TEST_F(HandleTest, SetOutputReportIsRefusedWithoutAskingTheKernel) {
  const Bytes out(9, 0);
  const Bytes tooLong(16384, 0);  // more than the request's 14-bit size field
  struct Case {
    const char* name;
    bool canWrite;
    bool aborted;
    const uint8_t* buffer;
    size_t length;
    HidIoStatus expected;
  };
  const Case cases[] = {
      {"read-only handle", false, false, out.data(), out.size(), HidIoStatus::Error},
      {"aborted handle", true, true, out.data(), out.size(), HidIoStatus::Aborted},
      {"no buffer", true, false, nullptr, out.size(), HidIoStatus::Error},
      {"empty report", true, false, out.data(), 0, HidIoStatus::Error},
      {"report too long", true, false, tooLong.data(), tooLong.size(), HidIoStatus::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(kUnnumbered, 0, /*canRead=*/true, c.canWrite);
    if (c.aborted) handle_->Abort();
    // Created after Make and Abort, so that only lines logged by SetOutputReport are counted.
    HidLogCapture log;
    EXPECT_EQ(handle_->SetOutputReport(c.buffer, c.length), c.expected);
    EXPECT_FALSE(log.KernelWasAsked());
    // Closes this round's device end before the next Make.
    DeviceGoesAway();
  }

  // A handle without a node (an open without access) has nothing to ask.
  auto noNode = LinuxHidHandle::Create(-1, true, true, kUnnumbered, 0, {});
  ASSERT_NE(noNode, nullptr);
  HidLogCapture log;
  // With no node, the call fails without a kernel request.
  EXPECT_EQ(noNode->SetOutputReport(out.data(), out.size()), HidIoStatus::Error);
  EXPECT_FALSE(log.KernelWasAsked());
}

// A descriptor of -1 still yields a handle that keeps its descriptor, collection index and
// attributes, but every transfer fails.
TEST(HandleCreateTest, WithoutANodeNothingTransfers) {
  auto handle = LinuxHidHandle::Create(-1, true, true, kTwoCollections, 1, HidAttributes{1, 2, 3});
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->CollectionIndex(), 1);
  EXPECT_EQ(handle->ReportDescriptor(), kTwoCollections);
  EXPECT_EQ(handle->Attributes().versionNumber, 3);
  uint8_t byte = 0;
  size_t transferred = 0;
  EXPECT_EQ(handle->Read(&byte, 1, &transferred, 0), HidIoStatus::Error);
  EXPECT_EQ(handle->Write(&byte, 1, &transferred, 0), HidIoStatus::Error);
}

// Create refuses an index with no collection, or a descriptor that does not parse, and closes the
// descriptor it was given.
TEST(HandleCreateTest, RefusesAMissingCollectionAndClosesTheNode) {
  const std::pair<const Bytes*, int> cases[] = {
      {&kTwoCollections, 2}, {&kTwoCollections, -1}, {&kUnbalanced, 0}};
  for (const auto& [descriptor, index] : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    EXPECT_EQ(LinuxHidHandle::Create(fds[0], true, true, *descriptor, index, {}), nullptr);
    // The handle took the node, so the other end sees it closed.
    uint8_t byte = 0;
    // recv returning 0 is end of stream, which proves fds[0] was closed even though the test never
    // closed it.
    EXPECT_EQ(recv(fds[1], &byte, 1, MSG_DONTWAIT), 0);
    close(fds[1]);
  }
}

// ---- the platform on this machine ----

bool MachineHasHidrawNodes() {
  // The error_code overload turns a missing folder into false instead of an exception. An empty
  // folder gives false as well.
  std::error_code error;
  std::filesystem::directory_iterator it("/sys/class/hidraw", error);
  return !error && it != std::filesystem::directory_iterator();
}

TEST(LinuxPlatformTest, EmptySetWithoutHidrawNodes) {
  // The set can be expected empty only where no hidraw node exists.
  if (MachineHasHidrawNodes()) GTEST_SKIP() << "this machine has hidraw devices";
  LinuxHidPlatform platform;
  auto set = platform.GetDeviceSet();
  ASSERT_NE(set, nullptr);
  std::string path;
  EXPECT_EQ(set->Member(0, &path), HidEnumStatus::NoMoreItems);
}

// Paths to non-hidraw nodes, to a hidraw node that is not there, or text that is not a path at all
// are neither present nor openable.
TEST(LinuxPlatformTest, PathsThatNameNoHidrawNodeNeitherOpenNorExist) {
  LinuxHidPlatform platform;
  const char* cases[] = {
      "hid#vid_0001&pid_0002#/etc/passwd",
      "hid#vid_0001&pid_0002#/dev/null",
      "hid#vid_0001&pid_0002#/dev/hidraw999",
      "not a path",
  };
  for (const char* path : cases) {
    EXPECT_FALSE(platform.IsPresent(path)) << path;
    HidOpenStatus status = HidOpenStatus::Ok;
    EXPECT_EQ(platform.Open(path, HidOpenMode{true, true, false}, &status), nullptr) << path;
    // Not there: no reason to tell the user about access.
    EXPECT_EQ(status, HidOpenStatus::NotPresent) << path;
  }
}

// ---- change watch ----

// A socket pair stands in for the udev monitor's socket: each byte is one
// message, 'c' a change, 'x' one that changes nothing, 'b' a failure.
class ChangeWatchTest : public ::testing::Test {
 protected:
  // fds_[0] acts as the monitor socket and the test writes messages into fds_[1]. The watch calls
  // Drain when it sees input on the socket.
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_), 0);
    std::string why;
    watch_ = detail::PollChangeWatch::Create(fds_[0], [this] { return Drain(); }, &why);
    ASSERT_TRUE(watch_) << why;
  }
  // The watch is destroyed before the descriptors it polls are closed.
  void TearDown() override {
    watch_.reset();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Reads messages until the non-blocking socket is empty. 'b' returns Broken at once, 'c' makes
  // the result Changed, and 'x' leaves it unchanged. For example, "xc" gives Changed and "x" alone
  // gives Nothing.
  detail::DrainResult Drain() {
    auto result = detail::DrainResult::Nothing;
    char c = 0;
    while (::recv(fds_[0], &c, 1, 0) == 1) {
      if (c == 'b') return detail::DrainResult::Broken;
      if (c == 'c') result = detail::DrainResult::Changed;
    }
    return result;
  }
  void Send(std::string_view messages) {
    // One send per byte, so each byte arrives as its own message.
    for (char c : messages) ASSERT_EQ(::send(fds_[1], &c, 1, 0), 1);
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<detail::PollChangeWatch> watch_;
  // Shared by all waits in a test, and left signalled until it is reset.
  StopEvent stop_;
};

TEST_F(ChangeWatchTest, WaitsReturnWhatCameBeforeAndDuringThem) {
  struct Step {
    const char* sent;  // before the wait
    milliseconds timeout;
    HidChangeWait result;
  };
  const Step steps[] = {
      {"", milliseconds(20), HidChangeWait::Timeout},
      // Sent before the wait began, as between the end of a pass and the
      // next wait: not lost, even for a wait without a time limit.
      {"c", milliseconds(-1), HidChangeWait::Changed},
      // Several changes make one; the next wait has nothing left.
      {"ccc", milliseconds(1000), HidChangeWait::Changed},
      {"", milliseconds(20), HidChangeWait::Timeout},
      // A message that changes nothing wakes the wait but does not end it.
      {"x", milliseconds(30), HidChangeWait::Timeout},
      {"xc", milliseconds(1000), HidChangeWait::Changed},
      {"b", milliseconds(-1), HidChangeWait::Broken},
  };
  // The steps run in order on one watch, so each wait sees only what earlier waits did not
  // consume.
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("sent '") + step.sent + "'");
    Send(step.sent);
    const auto start = Clock::now();
    EXPECT_EQ(watch_->Wait(stop_, step.timeout), step.result);
    // Only timeouts are timed. The other results are expected as soon as their message is drained.
    if (step.result == HidChangeWait::Timeout) {
      EXPECT_GE(Clock::now() - start, step.timeout);
    }
  }
}

TEST_F(ChangeWatchTest, AStopWakesAWaitWithoutTimeLimitAtOnce) {
  auto signaller = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(milliseconds(50));
    stop_.Signal();
  });
  const auto start = Clock::now();
  // The stop ends an unlimited wait long before the 1000 ms bound.
  EXPECT_EQ(watch_->Wait(stop_, milliseconds(-1)), HidChangeWait::Stopped);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  signaller.get();
  // Signalled before the wait: at once, pending changes or not.
  Send("c");
  // The stop is still signalled, so it wins over the pending 'c'.
  EXPECT_EQ(watch_->Wait(stop_, milliseconds(-1)), HidChangeWait::Stopped);
  // Once reset, the wake the stop left does not end later waits.
  stop_.Reset();
  // The 'c' sent while stopped was not consumed, so it is still reported as Changed after the
  // reset.
  EXPECT_EQ(watch_->Wait(stop_, milliseconds(1000)), HidChangeWait::Changed);
  EXPECT_EQ(watch_->Wait(stop_, milliseconds(20)), HidChangeWait::Timeout);
}

// Closing the write end makes the pipe report a hangup. The wait returns Broken without calling
// the drain callback even once.
TEST(ChangeWatchFailureTest, AClosedDescriptorBreaksTheWatch) {
  int pipeFds[2] = {-1, -1};
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
  int drains = 0;
  auto watch = detail::PollChangeWatch::Create(
      pipeFds[0], [&] { return ++drains, detail::DrainResult::Nothing; }, nullptr);
  ASSERT_TRUE(watch);
  ::close(pipeFds[1]);
  StopEvent stop;
  EXPECT_EQ(watch->Wait(stop, milliseconds(-1)), HidChangeWait::Broken);
  EXPECT_EQ(drains, 0);
  // The watch is destroyed before the read end it polls is closed.
  watch.reset();
  ::close(pipeFds[0]);
}

// The watch over a node folder, on a folder of the test's own: only hidraw
// nodes that come, go or change their access count.
TEST(NodeFolderWatchTest, OnlyHidrawNodesCountAndTheFolderGoingBreaksTheWatch) {
  // The process id keeps concurrent runs of this test in separate folders.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvik-nodes-" + std::to_string(::getpid()));
  // Clears anything left behind by an earlier run with the same id.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::string why;
  std::unique_ptr<HidChangeWatch> watch = detail::WatchNodeFolder(folder.string(), &why);
  ASSERT_TRUE(watch) << why;
  // Each file made gets one byte of content.
  auto make = [&](const char* name) { std::ofstream(folder / name).put('x'); };
  struct Step {
    const char* what;
    std::function<void()> act;
    HidChangeWait result;
  };
  // Each step is followed by one 100 ms wait, so a change left undrained would show up in the next
  // step.
  const Step steps[] = {
      {"nothing", [] {}, HidChangeWait::Timeout},
      {"another device's node", [&] { make("ttyS9"); }, HidChangeWait::Timeout},
      {"a hidraw node made", [&] { make("hidraw7"); }, HidChangeWait::Changed},
      {"its access changed",
       [&] {
         // A change of permissions alone counts as a change for a hidraw node.
         std::filesystem::permissions(folder / "hidraw7", std::filesystem::perms::owner_read);
       },
       HidChangeWait::Changed},
      {"it went", [&] { std::filesystem::remove(folder / "hidraw7"); }, HidChangeWait::Changed},
      {"another node went", [&] { std::filesystem::remove(folder / "ttyS9"); },
       HidChangeWait::Timeout},
      {"the folder went", [&] { std::filesystem::remove(folder); }, HidChangeWait::Broken},
  };
  StopEvent stop;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(watch->Wait(stop, milliseconds(100)), step.result);
  }
  std::filesystem::remove_all(folder);
  // Once the folder is gone, a new watch cannot be made, and the reason names the folder.
  EXPECT_FALSE(detail::WatchNodeFolder(folder.string(), &why));
  EXPECT_NE(why.find(folder.string()), std::string::npos) << why;
}

// Without a udev daemon (containers, sandboxes) the platform still says when
// devices come and go, so that discovery does not have to look for them
// over and over.
TEST(LinuxPlatformTest, WithoutAUdevDaemonTheNodesAreWatched) {
  // The presence of the udev control socket is taken as a running daemon.
  if (::access("/run/udev/control", F_OK) == 0) GTEST_SKIP() << "a udev daemon runs here";
  LinuxHidPlatform platform;
  std::string why;
  std::unique_ptr<HidChangeWatch> watch = platform.WatchChanges(&why);
  ASSERT_TRUE(watch) << why;
  StopEvent stop;
  // Any device of the machine may appear within the wait, so Changed is allowed alongside Timeout.
  const HidChangeWait first = watch->Wait(stop, milliseconds(20));
  EXPECT_TRUE(first == HidChangeWait::Timeout || first == HidChangeWait::Changed);
}

// The real monitor, where this machine runs a udev daemon.
TEST(LinuxPlatformTest, UdevMonitorWaitsAndStops) {
  LinuxHidPlatform platform;
  std::string why;
  std::unique_ptr<HidChangeWatch> watch = platform.WatchChanges(&why);
  if (!watch) {
    // A missing monitor must come with a reason.
    EXPECT_FALSE(why.empty());
    GTEST_SKIP() << "no udev monitor here: " << why;
  }
  StopEvent stop;
  const HidChangeWait first = watch->Wait(stop, milliseconds(20));
  // A device of the machine may come or go meanwhile.
  EXPECT_TRUE(first == HidChangeWait::Timeout || first == HidChangeWait::Changed);
  auto signaller = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(milliseconds(50));
    stop.Signal();
  });
  // Changes arriving before the stop are consumed until the 50 ms stop ends the unlimited wait.
  HidChangeWait result = HidChangeWait::Changed;
  while (result == HidChangeWait::Changed) result = watch->Wait(stop, milliseconds(-1));
  EXPECT_EQ(result, HidChangeWait::Stopped);
  signaller.get();
}

// A stub whose methods give no set, no handle and no presence. Only its address matters to the
// test.
class NullPlatform : public HidPlatform {
 public:
  std::unique_ptr<HidDeviceSet> GetDeviceSet() override { return nullptr; }
  std::unique_ptr<HidHandle> Open(const std::string&, HidOpenMode, HidOpenStatus*) override {
    return nullptr;
  }
  bool IsPresent(const std::string&) override { return false; }
};

// The Linux backend is the default. An installed platform replaces it, and setting null brings the
// default back.
TEST(CurrentPlatformTest, InstalledPlatformReplacesTheLinuxBackendUntilCleared) {
  EXPECT_NE(dynamic_cast<LinuxHidPlatform*>(&CurrentHidPlatform()), nullptr);
  NullPlatform installed;
  SetCurrentHidPlatform(&installed);
  EXPECT_EQ(&CurrentHidPlatform(), &installed);
  SetCurrentHidPlatform(nullptr);
  EXPECT_NE(dynamic_cast<LinuxHidPlatform*>(&CurrentHidPlatform()), nullptr);
}

}  // namespace
}  // namespace orvik::platform
