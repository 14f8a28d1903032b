// The debug log: diagnostic lines by category ("orvik.hid", ...), off unless
// enabled, cheap to test for on hot paths. Lines go to stderr, or to a sink
// that the program or a test installs. Notices, lines about a cause outside
// the program that the user can fix (a device the system does not let us
// open, no udev), go the same way whether the log is enabled or not.
#pragma once

#include <functional>
#include <string_view>

namespace orvik::platform {

enum class LogCategory : unsigned { Hid = 0, Discovery, Devices, Sim, Ui, Update, Count };

const char* CategoryName(LogCategory category);

// Whether lines of the category are written. Reads one atomic flag.
bool DebugLogEnabled(LogCategory category);
void EnableDebugLog(LogCategory category, bool on);
void EnableAllDebugLogs(bool on);

// Writes one line (no trailing newline needed) when the category is enabled.
void DebugLine(LogCategory category, std::string_view line);

// Writes one line whether the category is enabled or not, the first time
// the cause (any text that names it, e.g. "hidraw access /dev/hidraw3") is
// given; later notices of the same cause are dropped. Returns whether the
// line was written.
bool NoticeOnce(LogCategory category, std::string_view cause, std::string_view line);

// Replaces where lines go; an empty function restores stderr. Install before
// threads write; the sink may be called from any thread at the same time.
using DebugSink = std::function<void(LogCategory, std::string_view)>;
void SetDebugSink(DebugSink sink);

}  // namespace orvik::platform
