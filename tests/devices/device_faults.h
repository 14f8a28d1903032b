// The fault matrix of the drivers: every configuration sequence of every
// device kind, under every fault an emulated device can commit on its
// command channel, at each request of the sequence (device_faults_test.cpp).
// A kind takes part through one row of the matrix's kind table and a
// fixture of this shape, which says how to make its driver and its emulated
// device, which sequences the driver runs, and what "no worse than before"
// means for the device's memories and the driver's state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/emulated_device.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::devices::testing {

using Bytes = std::vector<uint8_t>;

// One configuration sequence of a kind's driver: the command reports it
// sends when nothing goes wrong, and the requests of it (1 = the first)
// that a fault is put on.
struct FaultSequence {
  std::string name;
  int reports;
  std::vector<int> at;
};

// How a sequence met its fault.
enum class FaultEnd {
  Clean,      // no fault: everything the sequence means to do is done
  Recovered,  // a lost, late, refused, damaged or stray reply: a write is sent again in full
  Stopped,    // the device went away or fell silent during the sequence: it keeps
              // whatever reached it
};

class FaultKind {
 public:
  virtual ~FaultKind() = default;
  // Makes the emulated device on the bus and the driver, connected to it as
  // after its arrival, with its files under the data folder the test set
  // (XDG_DATA_HOME). Reports failures through gtest.
  virtual void SetUp(sim::VirtualHidBus& bus, int timeoutMs) = 0;
  virtual sim::EmulatedDevice& Device() = 0;
  // Keeps what the sequence may change, and sets up what it is to find.
  virtual void Before(size_t sequence) = 0;
  virtual void Run(size_t sequence) = 0;
  // The device and the driver are no worse than before: every memory entry
  // holds its old or its new value (its new one unless pulled out), the
  // driver keeps the tables it read last, and a read never takes another
  // request's data.
  virtual void ExpectNoWorse(size_t sequence, FaultEnd end) = 0;
};

// A memory of the device against what it held before and what the
// sequence means to leave there, in entries of `unit` bytes that must each
// be whole: with mustBeNew every entry holds its new value, otherwise each
// holds its old or its new one.
void ExpectOldOrNew(const Bytes& before, const Bytes& wanted, const Bytes& after, size_t unit,
                    bool mustBeNew);

// The kinds' fixtures.
std::unique_ptr<FaultKind> MakeKeyboardFaultKind();
const std::vector<FaultSequence>& KeyboardFaultSequences();

}  // namespace orvik::devices::testing
