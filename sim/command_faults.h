// Faults an emulated device can be told to commit on its command channel, so
// that the host's handling of lost, late, refused and stray replies can be
// tried by tests and by anyone running the program with --simulate.
//
// A fault names the request it applies to by its command code (or any
// command) and its count: the n-th such request from the moment the fault
// was added. Each fault fires once.
//
// The text form used on the command line (--sim-fault), one or more faults
// separated by commas:
//   drop-reply=CMD[:N]          carried out, but the reply is lost
//   late-reply=CMD[:N]:DELAYms  carried out; the reply comes DELAY ms late
//   status-ff=CMD[:N]           refused with status 0xFF (nothing carried out)
//   status-fe=CMD[:N]           refused with status 0xFE (nothing carried out)
//   bad-checksum=CMD[:N]        arrives damaged (checksum wrong): refused with 0xFF
//   stray-reply=CMD[:N]         a reply to another command comes first
//   unplug-at=N                 the device unplugs itself at the N-th command report
// CMD is a command code in hex (0x05) or decimal, or "any"; N is 1 when left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvik::sim {

struct CommandFault {
  // Silent: from the nth matching report on, no request is answered (the
  // device stays plugged in and takes what it is sent).
  enum class Kind { DropReply, LateReply, StatusError, BadChecksum, StrayReply, Unplug, Silent };
  static constexpr int kAnyCommand = -1;

  Kind kind = Kind::DropReply;
  int command = kAnyCommand;           // 0..255, or kAnyCommand
  int nth = 1;                         // >= 1
  uint8_t status = 0xFF;               // StatusError: the status byte answered
  std::chrono::milliseconds delay{0};  // LateReply
};

// "drop-reply=0x03:2" and so on. False, with a message for the user in
// *error, when any fault of the list does not read.
bool ParseCommandFaults(const std::string& text, std::vector<CommandFault>* faults,
                        std::string* error);
// The help text's description of the fault list.
const char* CommandFaultHelp();

// What happens to one command report. Not locked: its owner serialises.
struct FaultOutcome {
  bool dropReply = false;
  bool strayReply = false;
  bool badChecksum = false;
  bool unplug = false;
  std::optional<uint8_t> status;                   // the status answered instead of the real one
  std::optional<std::chrono::milliseconds> delay;  // the reply comes this late
};

class CommandFaults {
 public:
  // A fault with nth < 1 or a command outside 0..255 (other than any) is ignored.
  void Add(const CommandFault& fault);
  // Counts one command report of this command and returns the faults that
  // fire on it.
  FaultOutcome OnCommandReport(uint8_t command);
  int ReportsSeen() const { return seen_; }
  bool Pending() const { return !pending_.empty(); }

 private:
  struct Waiting {
    CommandFault fault;
    int remaining;  // reports of the fault's command still to come before it fires
  };
  std::vector<Waiting> pending_;
  bool silent_ = false;
  int seen_ = 0;
};

}  // namespace orvik::sim
