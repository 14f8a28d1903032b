#include "platform/desktop_proxy.h"

#include <proxy.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

// One lookup, shared by the thread that runs it and the one that waits for
// it; whichever ends last frees it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<std::string> proxies;
  // Set by the stop event's wake-up, which takes mutex only to notify: the
  // waiter never uses the event while it holds mutex.
  std::atomic<bool> stopped{false};
};

std::vector<std::string> AskLibproxy(const std::string& url) {
  std::vector<std::string> found;
  pxProxyFactory* factory = px_proxy_factory_new();
  if (factory == nullptr) return found;
  if (char** list = px_proxy_factory_get_proxies(factory, url.c_str())) {
    for (size_t i = 0; list[i] != nullptr; ++i) found.emplace_back(list[i]);
    px_proxy_factory_free_proxies(list);
  }
  px_proxy_factory_free(factory);
  return found;
}

}  // namespace

std::vector<std::string> ReadDesktopProxies(const std::string& url,
                                            std::chrono::milliseconds timeLimit,
                                            const StopEvent* stop) {
  if (stop != nullptr && stop->IsSignalled()) return {};
  auto lookup = std::make_shared<Lookup>();
  // libproxy cannot be interrupted (a PAC download, a WPAD search): it runs
  // on a thread of its own that is left to finish when we stop waiting.
  try {
    std::thread([lookup, url] {
      std::vector<std::string> found = AskLibproxy(url);
      {
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->proxies = std::move(found);
        lookup->finished = true;
      }
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    DebugLine(LogCategory::Update, "cannot start the proxy lookup");
    return {};
  }
  std::optional<StopEvent::Subscription> subscription;
  if (stop != nullptr) {
    subscription.emplace(*stop, [lookup] {
      lookup->stopped = true;
      std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->done.notify_all();
    });
    if (subscription->SignalledAtStart()) return {};
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->done.wait_for(lock, timeLimit,
                             [&] { return lookup->finished || lookup->stopped.load(); })) {
    DebugLine(LogCategory::Update, "the proxy lookup for " + url + " took too long");
    return {};
  }
  if (!lookup->finished) return {};
  return lookup->proxies;
}

}  // namespace orvik::platform
