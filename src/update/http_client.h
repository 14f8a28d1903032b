// The update service's HTTP client: one synchronous request at a time on
// the calling thread (the update thread), over libcurl. It speaks as the
// service's old clients did: the same user agent, the same two headers, the
// same error numbers and the "NO_LINK_SERVER" reply when the server cannot
// be reached, so the update check reads replies and failures as before.
//
// Proxies: the first attempt goes wherever the environment says
// (http_proxy, https_proxy, no_proxy). When it reaches nothing and libproxy
// names a proxy for the URL (the desktop's settings, a PAC file, WPAD), the
// request is sent once more through that.
//
// Certificates are always verified, peer and host name; a certificate the
// system (or settings.caFile) does not trust is a server that cannot be
// reached. No call throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_proxy.h"
#include "platform/stop_event.h"

namespace orvik::update {

// The reply text of a request that could not be sent at all.
inline constexpr char kNoLinkServer[] = "NO_LINK_SERVER";
// Error numbers of the request's own checks (lastError), as the service's
// old clients reported them.
inline constexpr int kErrorEmptyUrl = 3;
inline constexpr int kErrorBadMethod = 87;

struct ProxyChoice {  // a proxy to send through
  // "http://host:port", or another scheme libcurl knows ("socks5://..."),
  // with credentials when the user's settings hold them.
  std::string proxy;
  // Hosts that bypass it, comma-separated as libcurl's CURLOPT_NOPROXY takes them.
  std::string noProxy;
};
// The desktop's proxy for url; nothing when it has none (or it cannot be
// found out). Called on the requesting thread, only after a first attempt
// reached nothing; stop (when given) is the request's.
using ProxyLookup = std::function<std::optional<ProxyChoice>(const std::string& url,
                                                             const platform::StopEvent* stop)>;
// The real one, on platform::ReadDesktopProxies (libproxy, up to
// platform::kDesktopProxyTimeLimit).
ProxyLookup DesktopProxyLookup();
// The proxy to try from what libproxy names for a URL: the first entry
// libcurl can send through (http, https, socks4, socks4a, socks5, socks5h;
// libproxy's "socks" is socks5). "direct://" entries are passed over: going
// without a proxy is what the first attempt did. libproxy has applied the
// bypass list already, so noProxy stays empty. Nothing when none fits.
std::optional<ProxyChoice> ChooseDesktopProxy(const std::vector<std::string>& proxies);

struct HttpClientSettings {
  // Settings, put back to these values by ResetHttpClient before every request.
  std::string userAgent = "WinHTTP Client/1.0";
  long resolveTimeoutMs = 0;  // 0: no limit of its own
  long connectTimeoutMs = 60000;
  long sendTimeoutMs = 30000;     // a send that stalls this long fails
  long receiveTimeoutMs = 30000;  // a reply that stalls this long fails
  // Wiring, left alone by ResetHttpClient:
  std::string caFile;  // CA bundle trusted instead of the system's; empty: the system's
  // Signalled: the request ends at once (lastError kErrorStopped).
  const platform::StopEvent* stop = nullptr;
  ProxyLookup desktopProxy;  // empty: no second attempt
  // A request not over this long after it began ends as timed out (lastError
  // CURLE_OPERATION_TIMEDOUT), both attempts together: the second is not
  // made once the time is up, and gets only what is left. The proxy lookup
  // between them has its own limit. 0: no limit but the timeouts above.
  long deadlineMs = 0;
  // What the last request did (ResetHttpClient clears them):
  // CURLcode of the last failing step, kErrorEmptyUrl, kErrorBadMethod or kErrorStopped.
  int lastError = 0;
  long lastStatus = 0;               // HTTP status of the reply; 0 when none came
  bool lastCut = false;              // the reply was longer than the buffer and was cut
  bool lastViaDesktopProxy = false;  // the second attempt, through the desktop's proxy, was made
};
inline constexpr int kErrorStopped = -2;
// A redirect was refused: from https to anything but https, or to another
// port (lastError).
inline constexpr int kErrorRefusedRedirect = -3;
// Puts the settings back to their defaults and clears what the last request
// did; the wiring stays. The update code calls it before every request, as
// the service's old clients did; HttpRequest and HttpDownload change no
// setting themselves (they clear the last* fields when they start).
void ResetHttpClient(HttpClientSettings& settings);

// One request on the calling thread. method "GET" or "POST" (any letter
// case); url an absolute http or https URL. Redirects are followed (up to
// 10) only where they keep the request's place: an https request stays
// https on its port, an http one stays on its port or moves up to https. A
// redirect anywhere else ends the request as one that reached nothing
// (lastError kErrorRefusedRedirect).
// body/bodyLength: sent after the headers when bodyLength > 0 (a GET sends
// it too). reply: the caller's buffer; receives the body (whatever the HTTP
// status), cut at its size; nothing is written past the bytes counted.
// Returns the number of reply bytes stored; -1 for an empty URL (lastError
// kErrorEmptyUrl) or another method, or a missing body (lastError
// kErrorBadMethod); 0 when nothing was received.
// When no reply came at all (refused, unresolvable, proxy failure, TLS
// failure, timed out, stopped), "NO_LINK_SERVER" is copied into reply (as
// far as it fits, without a terminator) and 0 is returned.
// A reply that is broken off or runs past the deadline after it began hands
// back what came, with lastError set: callers must not take it for whole.
// A reply longer than the buffer fills it: the count is the buffer's size,
// lastCut is set and lastError stays 0 (the rest is never read).
// The timeouts: connectTimeoutMs bounds finding and connecting to the
// server (and resolveTimeoutMs as well, when set); a transfer that moves no
// byte for the longer of sendTimeoutMs and receiveTimeoutMs (whole seconds,
// rounded up) fails. A transfer that keeps moving is never ended by a timer.
int32_t HttpRequest(HttpClientSettings& settings, std::string_view method, const std::string& url,
                    const void* body, int32_t bodyLength, std::span<uint8_t> reply);

// Downloads url into target (a file path) with GET.
struct DownloadCheck {
  // The size the file must have; -1: not checked (the reply's Content-Length,
  // when given, is always checked).
  int64_t size = -1;
  std::string sha256;  // lower- or upper-case hex digest the file must have; empty: not checked
  int64_t maxSize = 1LL << 30;  // a reply larger than this is refused
};
enum class DownloadResult {
  Done,              // target holds the whole reply, which passed the checks
  Stopped,           // settings.stop was signalled
  NoLink,            // no reply came (refused, unresolvable, proxy, TLS, timed out)
  HttpError,         // the reply's status was not 2xx
  Interrupted,       // the reply ended before all its bytes arrived
  TooLarge,          // the reply is (or announced to be) larger than maxSize
  SizeMismatch,      // the file's size is not check.size
  ChecksumMismatch,  // the file's SHA-256 is not check.sha256
  CannotWrite,       // the temporary file could not be made, written or renamed
  BadUrl,            // empty, not absolute, or not http or https
  RedirectRefused,   // the server redirected to a weaker scheme or another port
  Unverifiable,      // no size and SHA-256 to check the file against: not fetched
};
const char* ToString(DownloadResult result);
// progress(received, total) on the calling thread as bytes arrive (total -1
// when unknown), not more than about 20 times a second, plus once at the
// end of a download that is Done. progress may be empty.
// The bytes go to a temporary file in target's folder, written to the disk
// and renamed over target only when the whole reply arrived, had a 2xx
// status and passed the checks; otherwise the temporary is removed and
// target is untouched.
DownloadResult HttpDownload(HttpClientSettings& settings, const std::string& url,
                            const std::filesystem::path& target, const DownloadCheck& check,
                            const std::function<void(int64_t received, int64_t total)>& progress);

}  // namespace orvik::update
