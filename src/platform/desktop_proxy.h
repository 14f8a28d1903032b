// The proxy the user chose for the machine or the desktop. The update
// service is reached through the environment's proxy first (http_proxy and
// the like); a desktop session started from a display manager often has no
// such variables although the user set a proxy in the desktop, so a request
// that cannot reach the server asks libproxy once, which knows the
// environment, the GNOME and KDE settings (where its modules for them are
// installed) and automatic configuration (a PAC file, WPAD).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/stop_event.h"

namespace orvik::platform {

// How long one lookup may take: a PAC file or WPAD can mean a download.
inline constexpr std::chrono::milliseconds kDesktopProxyTimeLimit{5000};

// The proxies libproxy names for url, in the order they are to be tried, as
// URLs: "http://host:port", "socks5://host:port", with the user's
// credentials when the settings hold them ("http://user:secret@host:port");
// "direct://" stands for no proxy. Empty when libproxy gives nothing, does
// not answer within timeLimit, or stop (when given) is signalled meanwhile.
// Blocks while libproxy works: call it from a worker, never the UI thread.
// A lookup given up on ends on its own thread and is thrown away.
std::vector<std::string> ReadDesktopProxies(const std::string& url,
                                            std::chrono::milliseconds timeLimit,
                                            const StopEvent* stop = nullptr);

}  // namespace orvik::platform
