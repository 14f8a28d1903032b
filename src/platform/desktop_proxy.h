// The proxy the user set in the desktop's network settings. The update
// service is reached through the environment's proxy first (http_proxy and
// the like); a desktop session started from a display manager often has no
// such variables although the user set a proxy in the desktop, so a request
// that cannot reach the server tries the desktop's manual proxy once more.
// Read through GNOME's settings tool, which the other GTK desktops share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::platform {

struct DesktopProxy {  // the desktop's manual proxy settings
  std::string httpHost;
  int httpPort = 0;  // 0: none set
  std::string httpsHost;
  int httpsPort = 0;
  std::vector<std::string> ignoreHosts;  // as the user wrote them ("*.local", "10.0.0.0/8")
};

// Parses the output of `gsettings list-recursively org.gnome.system.proxy`
// (one "schema key value" line per key, values in GVariant text form).
// Nothing unless the mode is 'manual' and an HTTP or HTTPS host is set.
// Lines it does not know, and values of the wrong type, are ignored.
std::optional<DesktopProxy> ParseGnomeProxySettings(std::string_view text);

// Runs gsettings (when it is on the PATH) with a time limit of 2 s and its
// output capped, and parses what it prints. Nothing when gsettings is
// missing, fails, takes too long or the mode is not manual. Blocks for as
// long as gsettings runs: call it from a worker, not the UI thread.
std::optional<DesktopProxy> ReadDesktopProxy();

}  // namespace orvik::platform
