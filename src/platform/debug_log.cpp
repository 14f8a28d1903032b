#include "platform/debug_log.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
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

void DebugLine(LogCategory category, std::string_view line) {
  if (!DebugLogEnabled(category)) return;
  // One lock keeps lines of different threads whole, whichever sink is in use.
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    Sink()(category, line);
    return;
  }
  std::string out;
  out.reserve(line.size() + 32);
  out.append(CategoryName(category)).append(": ").append(line).push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

void SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace orvik::platform
