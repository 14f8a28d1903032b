/*
 * Turns the --sim-fault text into CommandFault records and counts those faults down as command
 * reports arrive. ParseCommandFaults splits the list at commas. ParseOne looks each name up in
 * kKinds for its Kind and status byte, then reads the fields after '=' split at colons, and
 * ReadNumber checks the range of every number. CommandFaults keeps each added fault as a Waiting
 * entry with a countdown. OnCommandReport decrements the entries that match the report's command,
 * merges every one that reaches zero into a single FaultOutcome and removes it, so each fault
 * fires once. A Silent fault also sets a flag that drops every later reply.
 */
#include "sim/command_faults.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace orvik::sim {
namespace {

using Kind = CommandFault::Kind;

// status is copied into every parsed fault, but OnCommandReport reads it only for StatusError.
struct KindName {
  const char* name;
  Kind kind;
  uint8_t status;
};

// ParseOne keeps the last entry whose name matches, so each name appears once here.
constexpr KindName kKinds[] = {
    {"drop-reply", Kind::DropReply, 0},     {"late-reply", Kind::LateReply, 0},
    {"status-ff", Kind::StatusError, 0xFF}, {"status-fe", Kind::StatusError, 0xFE},
    {"bad-checksum", Kind::BadChecksum, 0}, {"stray-reply", Kind::StrayReply, 0},
    {"unplug-at", Kind::Unplug, 0},         {"silent-from", Kind::Silent, 0},
};

// A whole unsigned number in [min, max], in decimal or 0x-hex.
bool ReadNumber(const std::string& text, unsigned long min, unsigned long max,
                unsigned long* value) {
  // A sign or leading space is refused here because strtoul would accept it, and would negate on
  // '-'. Ten characters is enough for "0xFFFFFFFF" and for every allowed decimal.
  if (text.empty() || text.size() > 10 || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    return false;
  }
  // Hex with 0x, decimal otherwise (a leading 0 does not mean octal).
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // errno is cleared so that an ERANGE seen afterwards comes from this call alone.
  errno = 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
  // end must reach the terminator, so "12ab" fails. So does "0x": at size 2 it is read as decimal,
  // and parsing stops at the 'x'.
  if (errno != 0 || end == nullptr || *end != '\0' || n < min || n > max) return false;
  *value = n;
  return true;
}

// Split("0x03:2", ':') gives {"0x03", "2"}. getline drops a trailing empty field, so one is added
// back: "a," gives {"a", ""}. An empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// "drop-reply=0x03:2" becomes DropReply on command 3, firing on its 2nd report. Without '=', name
// is the whole item and the item is refused as unknown.
bool ParseOne(const std::string& item, CommandFault* fault, std::string* error) {
  const size_t equals = item.find('=');
  const std::string name = item.substr(0, equals);
  const KindName* kind = nullptr;
  for (const KindName& k : kKinds) {
    if (name == k.name) kind = &k;
  }
  if (kind == nullptr || equals == std::string::npos) {
    *error = "unknown fault '" + item + "'";
    return false;
  }
  fault->kind = kind->kind;
  fault->status = kind->status;
  std::vector<std::string> fields = Split(item.substr(equals + 1), ':');
  unsigned long n = 0;

  // These kinds take only a count and match any command: "unplug-at=3" fires on the third command
  // report of any kind.
  if (kind->kind == Kind::Unplug || kind->kind == Kind::Silent) {
    if (fields.size() != 1 || !ReadNumber(fields[0], 1, 1000000, &n)) {
      *error = "'" + item + "': " + name + " takes the number of a command report (1 or more)";
      return false;
    }
    fault->command = CommandFault::kAnyCommand;
    fault->nth = static_cast<int>(n);
    return true;
  }

  // The delay of a late reply is the last field, marked by its unit.
  if (kind->kind == Kind::LateReply) {
    // For "late-reply=0x05:2:1300ms" last is "1300ms", giving a 1300 ms delay. Popping it leaves
    // {"0x05", "2"}. The size >= 2 check means the command field cannot be left out.
    const std::string last = fields.empty() ? std::string() : fields.back();
    if (fields.size() < 2 || last.size() < 3 || last.compare(last.size() - 2, 2, "ms") != 0 ||
        !ReadNumber(last.substr(0, last.size() - 2), 1, 60000, &n)) {
      *error = "'" + item + "': late-reply needs a delay such as 1300ms (1 ... 60000 ms) last";
      return false;
    }
    fault->delay = std::chrono::milliseconds(n);
    fields.pop_back();
  }
  // What remains must be CMD or CMD:N.
  if (fields.empty() || fields.size() > 2) {
    *error = "'" + item + "': expected " + name + "=CMD[:N]";
    return false;
  }
  if (fields[0] == "any") {
    fault->command = CommandFault::kAnyCommand;
  } else if (ReadNumber(fields[0], 0, 0xFF, &n)) {
    fault->command = static_cast<int>(n);
  } else {
    *error = "'" + item + "': the command is a code such as 0x05, or 'any'";
    return false;
  }
  // Without N the fault fires on the first matching report.
  fault->nth = 1;
  if (fields.size() == 2) {
    if (!ReadNumber(fields[1], 1, 1000000, &n)) {
      *error = "'" + item + "': the count N is a number from 1";
      return false;
    }
    fault->nth = static_cast<int>(n);
  }
  return true;
}

}  // namespace

// *faults is assigned only after every item parses, so on failure it is left as it was and *error
// names the first bad item.
bool ParseCommandFaults(const std::string& text, std::vector<CommandFault>* faults,
                        std::string* error) {
  std::vector<CommandFault> parsed;
  for (const std::string& item : Split(text, ',')) {
    CommandFault fault;
    if (!ParseOne(item, &fault, error)) return false;
    parsed.push_back(fault);
  }
  // Reached for an empty text, which Split turns into no items.
  if (parsed.empty()) {
    *error = "--sim-fault needs at least one fault";
    return false;
  }
  *faults = std::move(parsed);
  return true;
}

const char* CommandFaultHelp() {
  return "  FAULTS is a comma-separated list of:\n"
         "    drop-reply=CMD[:N]          the N-th CMD request is carried out, its reply lost\n"
         "    late-reply=CMD[:N]:DELAYms  its reply comes DELAY ms late\n"
         "    status-ff=CMD[:N]           refused with status 0xFF\n"
         "    status-fe=CMD[:N]           refused with status 0xFE\n"
         "    bad-checksum=CMD[:N]        arrives damaged (wrong checksum): refused with 0xFF\n"
         "    stray-reply=CMD[:N]         a reply to another command comes first\n"
         "    unplug-at=N                 the device unplugs itself at the N-th command report\n"
         "    silent-from=N               from the N-th command report on, nothing is answered\n"
         "  CMD is a command code (0x05) or 'any'; N counts from 1 (default 1). Every\n"
         "  emulated device commits each fault once, counting its own requests.\n";
}

// Invalid faults are dropped without notice. remaining starts at nth and counts only reports of
// the fault's command.
void CommandFaults::Add(const CommandFault& fault) {
  if (fault.nth < 1) return;
  if (fault.command != CommandFault::kAnyCommand && (fault.command < 0 || fault.command > 0xFF)) {
    return;
  }
  pending_.push_back(Waiting{fault, fault.nth});
}

// seen_ counts every report. Example: drop-reply on 0x05 with nth 2 goes 2→1 on the first 0x05,
// ignores a 0x03, and fires on the next 0x05. Several faults may fire on the same report and are
// merged.
FaultOutcome CommandFaults::OnCommandReport(uint8_t command) {
  ++seen_;
  FaultOutcome outcome;
  // silent_ is read before the loop, so the report that triggers Silent sets dropReply in its own
  // case.
  outcome.dropReply = silent_;
  for (Waiting& p : pending_) {
    if (p.fault.command != CommandFault::kAnyCommand && p.fault.command != command) continue;
    if (--p.remaining > 0) continue;
    switch (p.fault.kind) {
      case Kind::DropReply:
        outcome.dropReply = true;
        break;
      // If two LateReply or StatusError faults fire together, the later one in pending_ overwrites
      // the earlier.
      case Kind::LateReply:
        outcome.delay = p.fault.delay;
        break;
      case Kind::StatusError:
        outcome.status = p.fault.status;
        break;
      case Kind::BadChecksum:
        outcome.badChecksum = true;
        break;
      case Kind::StrayReply:
        outcome.strayReply = true;
        break;
      case Kind::Unplug:
        outcome.unplug = true;
        break;
      case Kind::Silent:
        silent_ = true;
        outcome.dropReply = true;
        break;
    }
  }
  // Fired entries are removed here, after the loop, which is what makes each fault fire only once.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [](const Waiting& p) { return p.remaining <= 0; }),
                 pending_.end());
  return outcome;
}

}  // namespace orvik::sim
