#include "platform/debug_log.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace orvik::platform {
namespace {

std::array<std::atomic<bool>, static_cast<size_t>(LogCategory::Count)> g_enabled{};

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

const char* CategoryName(LogCategory category) {
  switch (category) {
    case LogCategory::Hid: return "orvik.hid";
    case LogCategory::Discovery: return "orvik.discovery";
    case LogCategory::Devices: return "orvik.devices";
    case LogCategory::Sim: return "orvik.sim";
    case LogCategory::Ui: return "orvik.ui";
    case LogCategory::Update: return "orvik.update";
    case LogCategory::Count: break;
  }
  return "orvik";
}

bool DebugLogEnabled(LogCategory category) {
  auto i = static_cast<size_t>(category);
  return i < g_enabled.size() && g_enabled[i].load(std::memory_order_relaxed);
}

void EnableDebugLog(LogCategory category, bool on) {
  auto i = static_cast<size_t>(category);
  if (i < g_enabled.size()) g_enabled[i].store(on, std::memory_order_relaxed);
}

void EnableAllDebugLogs(bool on) {
  for (auto& flag : g_enabled) flag.store(on, std::memory_order_relaxed);
}

namespace {

// Caller holds SinkMutex(): one lock keeps lines of different threads whole,
// whichever sink is in use.
void WriteLine(LogCategory category, std::string_view line) {
  if (Sink()) {
    Sink()(category, line);
    return;
  }
  std::string out;
  out.reserve(line.size() + 32);
  out.append(CategoryName(category)).append(": ").append(line).push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

void DebugLine(LogCategory category, std::string_view line) {
  if (!DebugLogEnabled(category)) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  WriteLine(category, line);
}

bool NoticeOnce(LogCategory category, std::string_view cause, std::string_view line) {
  static std::set<std::string, std::less<>> noticed;  // guarded by SinkMutex()
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (!noticed.emplace(cause).second) return false;
  WriteLine(category, line);
  return true;
}

void SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace orvik::platform
