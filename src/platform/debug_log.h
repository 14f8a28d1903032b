// The debug log: diagnostic lines by category ("orvik.hid", ...), off unless
// enabled, cheap to test for on hot paths. Lines go to stderr, or to a sink
// that the program or a test installs.
#pragma once

#include <functional>
#include <string_view>

namespace orvik::platform {

enum class LogCategory : unsigned { Hid = 0, Discovery, Devices, Sim, Ui, Count };

const char* CategoryName(LogCategory category);

// Whether lines of the category are written. Reads one atomic flag.
bool DebugLogEnabled(LogCategory category);
void EnableDebugLog(LogCategory category, bool on);
void EnableAllDebugLogs(bool on);

// Writes one line (no trailing newline needed) when the category is enabled.
void DebugLine(LogCategory category, std::string_view line);

// Replaces where lines go; an empty function restores stderr. Install before
// threads write; the sink may be called from any thread at the same time.
using DebugSink = std::function<void(LogCategory, std::string_view)>;
void SetDebugSink(DebugSink sink);

}  // namespace orvik::platform
