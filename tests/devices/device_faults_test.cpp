// Every configuration sequence of every device kind's driver under every
// fault an emulated device can commit, at each request of the sequence: a
// lost, late, refused, damaged or stray reply, the device pulled out, or
// the device answering nothing more from that request on.
// Whatever happens, the device never ends up worse than before (every entry
// of its memories holds its old or its new value, it is not left inside a
// configuration sequence), the driver keeps the tables it read last, and a
// read never takes another request's data. A single lost or refused reply
// does not stop a write: it is sent again.
//
// A kind joins with one row of kKinds and its fixture (device_faults.h).
#include "tests/devices/device_faults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/data_folder.h"
#include "sim/command_faults.h"
#include "tests/devices/driver_test_support.h"

namespace orvik::devices::testing {

void ExpectOldOrNew(const Bytes& before, const Bytes& wanted, const Bytes& after, size_t unit,
                    bool mustBeNew) {
  ASSERT_EQ(after.size(), before.size());
  ASSERT_LE(wanted.size(), after.size());
  for (size_t at = 0; at + unit <= wanted.size(); at += unit) {
    const Bytes got(after.begin() + static_cast<long>(at),
                    after.begin() + static_cast<long>(at + unit));
    const Bytes old(before.begin() + static_cast<long>(at),
                    before.begin() + static_cast<long>(at + unit));
    const Bytes now(wanted.begin() + static_cast<long>(at),
                    wanted.begin() + static_cast<long>(at + unit));
    if (mustBeNew) {
      EXPECT_EQ(got, now) << "at byte " << at;
    } else {
      EXPECT_TRUE(got == old || got == now) << "at byte " << at;
    }
  }
}

namespace {

using sim::CommandFault;

// Shortened waits: a lost reply costs two of them.
constexpr int kTimeoutMs = 100;

struct KindRow {
  const char* name;
  std::unique_ptr<FaultKind> (*make)();
  const std::vector<FaultSequence>& (*sequences)();
};

const KindRow kKinds[] = {
    {"Keyboard", MakeKeyboardFaultKind, KeyboardFaultSequences},
};

struct FaultCase {
  const char* name;
  CommandFault::Kind kind;
  uint8_t status;
  int delayMs;
};

const FaultCase kFaults[] = {
    {"Drop", CommandFault::Kind::DropReply, 0, 0},
    {"LateWithinTheSecondRead", CommandFault::Kind::LateReply, 0, kTimeoutMs * 3 / 2},
    {"LateBeyondBothReads", CommandFault::Kind::LateReply, 0, kTimeoutMs * 5 / 2},
    {"StatusFF", CommandFault::Kind::StatusError, 0xFF, 0},
    {"StatusFE", CommandFault::Kind::StatusError, 0xFE, 0},
    {"BadChecksum", CommandFault::Kind::BadChecksum, 0, 0},
    {"Stray", CommandFault::Kind::StrayReply, 0, 0},
    {"Unplug", CommandFault::Kind::Unplug, 0, 0},
    {"SilentFrom", CommandFault::Kind::Silent, 0, 0},
};

// A kind's driver and device on a bus of their own, with a scratch data
// folder; made afresh for every sequence.
class DeviceFaultTest : public ::testing::Test {
 protected:
  struct Rig {
    ScratchFolder data;
    sim::VirtualHidBus bus;
    std::unique_ptr<FaultKind> kind;  // last: goes first
  };

  FaultKind& SetUpKind(const KindRow& row) {
    rig_.reset();
    rig_ = std::make_unique<Rig>();
    EXPECT_FALSE(rig_->data.path().empty());
    EXPECT_EQ(::setenv("XDG_DATA_HOME", rig_->data.path().c_str(), 1), 0);
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    rig_->kind = row.make();
    rig_->kind->SetUp(rig_->bus, kTimeoutMs);
    return *rig_->kind;
  }
  void TearDown() override {
    rig_.reset();
    platform::SetDefaultDataFolder({});
  }

  std::unique_ptr<Rig> rig_;
};

// ---- Without a fault: the requests counted, everything done ----

class CleanSequence : public DeviceFaultTest,
                      public ::testing::WithParamInterface<const KindRow*> {};

TEST_P(CleanSequence, SendsTheRequestsCountedAndDoesEverything) {
  const KindRow& row = *GetParam();
  const std::vector<FaultSequence>& sequences = row.sequences();
  for (size_t s = 0; s < sequences.size(); ++s) {
    SCOPED_TRACE(sequences[s].name);
    FaultKind& kind = SetUpKind(row);
    ASSERT_FALSE(HasFailure());
    kind.Before(s);
    const int before = kind.Device().CommandReportsSeen();
    kind.Run(s);
    EXPECT_EQ(kind.Device().CommandReportsSeen() - before, sequences[s].reports);
    EXPECT_FALSE(kind.Device().InConfig()) << "left inside a configuration sequence";
    kind.ExpectNoWorse(s, FaultEnd::Clean);
  }
}

std::string KindName(const ::testing::TestParamInfo<const KindRow*>& info) {
  return info.param->name;
}

std::vector<const KindRow*> AllKinds() {
  std::vector<const KindRow*> kinds;
  for (const KindRow& row : kKinds) kinds.push_back(&row);
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CleanSequence, ::testing::ValuesIn(AllKinds()), KindName);

// ---- Under every fault ----

struct Case {
  const KindRow* kind;
  size_t sequence;
  FaultCase fault;
  int at;  // the request of the sequence that meets the fault (1 = first)
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const KindRow& row : kKinds) {
    const std::vector<FaultSequence>& sequences = row.sequences();
    for (size_t s = 0; s < sequences.size(); ++s) {
      for (const FaultCase& fault : kFaults) {
        for (int at : sequences[s].at) cases.push_back({&row, s, fault, at});
      }
    }
  }
  return cases;
}

class SequenceUnderFault : public DeviceFaultTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SequenceUnderFault, LeavesTheDeviceAndTheDriverNoWorse) {
  const Case c = GetParam();
  FaultKind& kind = SetUpKind(*c.kind);
  ASSERT_FALSE(HasFailure());
  const bool unplug = c.fault.kind == CommandFault::Kind::Unplug;
  const bool stops = unplug || c.fault.kind == CommandFault::Kind::Silent;

  kind.Before(c.sequence);
  CommandFault fault{c.fault.kind, CommandFault::kAnyCommand, c.at, c.fault.status};
  fault.delay = std::chrono::milliseconds(c.fault.delayMs);
  kind.Device().AddFault(fault);
  kind.Run(c.sequence);

  if (!unplug) {
    EXPECT_FALSE(kind.Device().InConfig()) << "left inside a configuration sequence";
  }
  kind.ExpectNoWorse(c.sequence, stops ? FaultEnd::Stopped : FaultEnd::Recovered);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return std::string(c.kind->name) + "_" + c.kind->sequences()[c.sequence].name + "_" +
         c.fault.name + "_at" + std::to_string(c.at);
}

INSTANTIATE_TEST_SUITE_P(EveryFault, SequenceUnderFault, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace orvik::devices::testing
