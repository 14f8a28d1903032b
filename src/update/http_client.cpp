#include "update/http_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/data_folder.h"
#include "platform/debug_log.h"

namespace orvik::update {
namespace {

constexpr platform::LogCategory kLog = platform::LogCategory::Update;
constexpr long kMaxRedirects = 10;
// Progress reports: about 20 a second at most.
constexpr std::chrono::milliseconds kProgressPeriod{50};
// How long one wait for the transfer lasts when nothing happens; a stop
// wakes it at once, so this only bounds a lost wake-up.
constexpr int kPollMs = 1000;

// curl_global_init is not thread-safe: once per process, from whichever
// thread asks first.
bool CurlReady() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
struct HashDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme ("http" or "https") of an absolute URL with a host; empty for
// anything else.
std::string SchemeOf(const std::string& url) {
  if (!CurlReady()) return {};
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* scheme = nullptr;
  char* host = nullptr;
  const bool haveScheme = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  CurlText schemeText(scheme);
  const bool haveHost = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  CurlText hostText(host);
  if (!haveScheme || !haveHost || !scheme || !host || host[0] == '\0') return {};
  const std::string name = Lower(scheme);
  return name == "http" || name == "https" ? name : std::string();
}

// The text alone, no terminator: nothing goes into a reply buffer beyond
// the text the caller is told about.
void CopyNoLinkServer(std::span<uint8_t> reply) {
  const size_t n = std::min(reply.size(), sizeof kNoLinkServer - 1);
  if (n > 0) std::memcpy(reply.data(), kNoLinkServer, n);
}

// What one request sends and where its reply goes.
struct Transfer {
  const std::string& url;
  bool post = false;
  const void* body = nullptr;
  size_t bodyLength = 0;
  curl_write_callback write = nullptr;
  void* writeData = nullptr;
  CURL** current = nullptr;  // when set, holds the easy handle while an attempt runs
  // When set, the request as a whole ends then, both attempts together.
  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
};

struct Attempt {
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  bool stopped = false;
  bool reachedNothing = false;   // no connection to the server was made
  bool refusedRedirect = false;  // the server sent us somewhere weaker; not followed
};

// Where a URL goes: its scheme and its port (the scheme's own when none is
// written). Nothing for a URL that is not absolute http or https.
struct Place {
  std::string scheme;
  long port = 0;
};
std::optional<Place> PlaceOf(const std::string& url, const std::string& base = {}) {
  if (!CurlReady()) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return std::nullopt;
  // A relative address is taken relative to base.
  if (!base.empty() && curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* port = nullptr;
  const bool haveScheme = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  CurlText schemeText(scheme);
  const bool havePort =
      curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
  CurlText portText(port);
  if (!haveScheme || !havePort || scheme == nullptr || port == nullptr) return std::nullopt;
  Place place{Lower(scheme), std::strtol(port, nullptr, 10)};
  if (place.scheme != "http" && place.scheme != "https") return std::nullopt;
  return place;
}

// Whether a redirect from the request's own URL to target keeps what the
// caller asked for: an https request stays https on its port (no clear
// text, not even for a re-sent POST); an http one stays on its port or
// moves up to https.
bool RedirectKeepsItsPlace(const Place& from, const Place& target) {
  if (from.scheme == "https") return target.scheme == "https" && target.port == from.port;
  if (target.scheme == "http") return target.port == from.port;
  return target.port == from.port || target.port == 443;
}

// Watches the reply's headers for redirects and refuses the ones that
// would leave the request's place.
struct RedirectGuard {
  CURL* easy = nullptr;
  std::optional<Place> from;
  long status = 0;  // of the response whose headers arrive
  bool refused = false;
};

size_t WatchHeader(char* bytes, size_t size, size_t count, void* user) {
  auto* guard = static_cast<RedirectGuard*>(user);
  const size_t n = size * count;
  std::string_view line(bytes, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    const size_t space = line.find(' ');
    guard->status = space == std::string_view::npos
                        ? 0
                        : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    return n;
  }
  if (guard->status < 300 || guard->status > 399 || line.size() < 9 ||
      Lower(line.substr(0, 9)) != "location:") {
    return n;
  }
  std::string_view target = line.substr(9);
  while (!target.empty() && (target.front() == ' ' || target.front() == '\t'))
    target.remove_prefix(1);
  char* current = nullptr;
  std::string base;
  if (curl_easy_getinfo(guard->easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current)
    base = current;
  const std::optional<Place> to = PlaceOf(std::string(target), base);
  if (guard->from && to && RedirectKeepsItsPlace(*guard->from, *to)) return n;
  guard->refused = true;
  platform::DebugLine(kLog, "refused a redirect from " + base + " to " + std::string(target));
  return 0;  // ends the transfer
}

// Whether a failed attempt never reached the server (or a proxy willing to
// carry the request), so sending it another way cannot send it twice.
bool ReachedNothing(CURL* easy, CURLcode code, long status) {
  if (status != 0) return false;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return true;
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
             connected == 0;
    }
    default:
      return false;
  }
}

// Sets every option of one attempt; the first option that fails ends it.
CURLcode Configure(CURL* easy, const HttpClientSettings& settings, const Transfer& transfer,
                   curl_slist* headers, const ProxyChoice* proxy, RedirectGuard* guard,
                   char* errorText) {
  long connectMs = std::max(0L, settings.connectTimeoutMs);
  if (settings.resolveTimeoutMs > 0) {
    // libcurl's connect limit covers the name's resolution as well.
    connectMs =
        connectMs > 0 ? std::min(connectMs, settings.resolveTimeoutMs) : settings.resolveTimeoutMs;
  }
  const long stallMs = std::max({0L, settings.sendTimeoutMs, settings.receiveTimeoutMs});

  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode result) {
    if (rc == CURLE_OK) rc = result;
  };
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str()));
  // An https request is never redirected to clear text.
  const bool secure = guard->from && guard->from->scheme == "https";
#if LIBCURL_VERSION_NUM >= 0x075500
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https"));
#else
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long{CURLPROTO_HTTP | CURLPROTO_HTTPS}));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS,
                       secure ? long{CURLPROTO_HTTPS} : long{CURLPROTO_HTTP | CURLPROTO_HTTPS}));
#endif
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WatchHeader));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, guard));
  if (transfer.deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *transfer.deadline - std::chrono::steady_clock::now());
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(left.count()))));
  }
#if LIBCURL_VERSION_NUM >= 0x075700
  // A stop during a name lookup must not wait for the lookup to finish.
  set(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
#endif
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}));
  set(curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.userAgent.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!settings.caFile.empty())
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs));
  if (stallMs > 0) {
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (stallMs + 999) / 1000));
  }
  // No CURLOPT_PROXY on the first attempt: libcurl then takes the proxy
  // from the environment.
  if (proxy != nullptr) {
    set(curl_easy_setopt(easy, CURLOPT_PROXY, proxy->proxy.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy->noProxy.c_str()));
  }
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, transfer.write));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.writeData));
  if (transfer.post || transfer.bodyLength > 0) {
    // An empty POST still says "Content-Length: 0".
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.bodyLength > 0 ? transfer.body : ""));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(transfer.bodyLength)));
    if (!transfer.post) set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET"));
  } else {
    set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  }
  return rc;
}

// Runs the transfer on a multi handle, so that a stop wakes the wait at
// once: during the name lookup, the connect and the transfer alike.
Attempt Perform(CURL* easy, const platform::StopEvent* stop) {
  Attempt out;
  Multi multi(curl_multi_init());
  if (!multi) {
    out.code = CURLE_OUT_OF_MEMORY;
    return out;
  }
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return out;
  bool done = false;
  {
    // Ends before the multi handle does: the wake-up uses it.
    std::optional<platform::StopEvent::Subscription> subscription;
    if (stop != nullptr) {
      CURLM* handle = multi.get();
      subscription.emplace(*stop, [handle] { (void)curl_multi_wakeup(handle); });
    }
    for (;;) {
      if (stop != nullptr && stop->IsSignalled()) {
        out.stopped = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running == 0) {
        done = true;
        break;
      }
      if (curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK) break;
    }
  }
  if (done) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        out.code = message->data.result;
      }
    }
  }
  (void)curl_multi_remove_handle(multi.get(), easy);  // fails only for a handle not added
  return out;
}

Attempt RunAttempt(const HttpClientSettings& settings, const Transfer& transfer,
                   const ProxyChoice* proxy) {
  Attempt out;
  Easy easy(curl_easy_init());
  if (!easy) return out;
  // One header a line, as the service's old clients sent them. "Expect:"
  // removes libcurl's "Expect: 100-continue" on larger bodies.
  curl_slist* list = nullptr;
  for (const char* line : {"Content-Type: application/x-www-form-urlencoded",
                           "Accept:application/prs.Velto.v1+json", "Expect:"}) {
    curl_slist* longer = curl_slist_append(list, line);
    if (longer == nullptr) {
      curl_slist_free_all(list);
      out.code = CURLE_OUT_OF_MEMORY;
      return out;
    }
    list = longer;
  }
  HeaderList headers(list);
  char errorText[CURL_ERROR_SIZE] = {};
  RedirectGuard guard;
  guard.easy = easy.get();
  guard.from = PlaceOf(transfer.url);
  out.code = Configure(easy.get(), settings, transfer, headers.get(), proxy, &guard, errorText);
  if (out.code != CURLE_OK) {
    platform::DebugLine(kLog,
                        std::string("cannot set up a request: ") + curl_easy_strerror(out.code));
    return out;
  }
  if (transfer.current != nullptr) *transfer.current = easy.get();
  const Attempt run = Perform(easy.get(), settings.stop);
  if (transfer.current != nullptr) *transfer.current = nullptr;
  out.code = run.code;
  out.stopped = run.stopped;
  out.refusedRedirect = guard.refused;
  long status = 0;
  if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
    out.status = status;
  if (!out.stopped && out.code != CURLE_OK) {
    out.reachedNothing = !out.refusedRedirect && ReachedNothing(easy.get(), out.code, out.status);
    if (platform::DebugLogEnabled(kLog)) {
      platform::DebugLine(kLog, (proxy ? "through the desktop's proxy: " : "") + transfer.url +
                                    ": " + curl_easy_strerror(out.code) +
                                    (errorText[0] ? std::string(" (") + errorText + ")" : ""));
    }
  }
  return out;
}

// The environment's way first; when that reached nothing and the desktop has
// a proxy for the URL, once more through it. beforeRetry forgets what the
// first attempt delivered (nothing, since it reached nothing).
Attempt Send(HttpClientSettings& settings, const Transfer& given,
             const std::function<void()>& beforeRetry) {
  Transfer transfer = given;
  if (settings.deadlineMs > 0) {
    transfer.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.deadlineMs);
  }
  Attempt first = RunAttempt(settings, transfer, nullptr);
  if (first.stopped || !first.reachedNothing || !settings.desktopProxy) return first;
  std::optional<ProxyChoice> choice;
  try {
    choice = settings.desktopProxy(transfer.url, settings.stop);
  } catch (...) {
    platform::DebugLine(kLog, "the desktop proxy lookup failed");
    choice.reset();
  }
  if (!choice || choice->proxy.empty()) return first;
  if (settings.stop != nullptr && settings.stop->IsSignalled()) {
    first.stopped = true;
    return first;
  }
  // The lookup may have used up what was left of the time.
  if (transfer.deadline && std::chrono::steady_clock::now() >= *transfer.deadline) return first;
  settings.lastViaDesktopProxy = true;
  beforeRetry();
  return RunAttempt(settings, transfer, &*choice);
}

// The caller's reply buffer, filled up to its size.
struct ReplySink {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  bool cut = false;
};

size_t WriteReply(char* bytes, size_t size, size_t count, void* user) {
  auto* sink = static_cast<ReplySink*>(user);
  const size_t n = size * count;
  const size_t take = std::min(n, sink->capacity - sink->used);
  if (take > 0) std::memcpy(sink->data + sink->used, bytes, take);
  sink->used += take;
  if (take < n) {
    // The buffer is full: the rest is never read (returning less than was
    // given ends the transfer).
    sink->cut = true;
    return 0;
  }
  return n;
}

bool IsSuccess(long status) {
  return status >= 200 && status <= 299;
}

std::string Hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

// A download on its way to the disk: the temporary file, the hash of what
// went into it, and why the transfer was ended, when we ended it.
struct DownloadSink {
  CURL* easy = nullptr;  // the attempt's handle while it runs
  platform::AtomicFileWriter* file = nullptr;
  EVP_MD_CTX* hash = nullptr;
  const DownloadCheck* check = nullptr;
  const std::function<void(int64_t, int64_t)>* progress = nullptr;
  int64_t received = 0;
  int64_t total = -1;
  bool started = false;
  std::optional<DownloadResult> ended;
  int writeError = 0;
  std::chrono::steady_clock::time_point lastReport{};
};

void Report(const std::function<void(int64_t, int64_t)>* progress, int64_t received,
            int64_t total) {
  if (progress == nullptr || !*progress) return;
  try {
    (*progress)(received, total);
  } catch (...) {
    // Progress is only shown; a caller whose display failed still gets
    // the file.
    platform::DebugLine(kLog, "a download progress callback failed");
  }
}

// Checks the reply's status and announced size on its first bytes.
std::optional<DownloadResult> CheckStart(DownloadSink& sink) {
  long status = 0;
  if (curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      !IsSuccess(status)) {
    return DownloadResult::HttpError;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
    length = -1;
  }
  sink.total = length >= 0 ? static_cast<int64_t>(length) : -1;
  if (sink.total > sink.check->maxSize) return DownloadResult::TooLarge;
  if (sink.check->size >= 0 && sink.total >= 0 && sink.total != sink.check->size) {
    return DownloadResult::SizeMismatch;
  }
  return std::nullopt;
}

size_t WriteDownload(char* bytes, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const size_t n = size * count;
  try {
    if (!sink->started) {
      sink->started = true;
      sink->ended = CheckStart(*sink);
      if (sink->ended) return 0;
    }
    const int64_t after = sink->received + static_cast<int64_t>(n);
    if (after > sink->check->maxSize) {
      sink->ended = DownloadResult::TooLarge;
      return 0;
    }
    if (sink->check->size >= 0 && after > sink->check->size) {
      sink->ended = DownloadResult::SizeMismatch;
      return 0;
    }
    if (!sink->file->Write(bytes, n, &sink->writeError) ||
        EVP_DigestUpdate(sink->hash, bytes, n) != 1) {
      sink->ended = DownloadResult::CannotWrite;
      return 0;
    }
    sink->received = after;
    const auto now = std::chrono::steady_clock::now();
    if (now - sink->lastReport >= kProgressPeriod) {
      sink->lastReport = now;
      Report(sink->progress, sink->received, sink->total);
    }
    return n;
  } catch (...) {
    sink->ended = DownloadResult::CannotWrite;
    return 0;
  }
}

// Sends the download and says how it went; the file is still the
// temporary one.
DownloadResult Fetch(HttpClientSettings& settings, const std::string& url, DownloadSink& sink) {
  Transfer transfer{url};
  transfer.write = &WriteDownload;
  transfer.writeData = &sink;
  transfer.current = &sink.easy;  // the write callback asks it for the status
  const Attempt attempt = Send(settings, transfer, [&sink] {
    sink.received = 0;
    sink.total = -1;
    sink.started = false;
  });
  settings.lastStatus = attempt.status;
  if (attempt.stopped) {
    settings.lastError = kErrorStopped;
    return DownloadResult::Stopped;
  }
  if (attempt.refusedRedirect) {
    settings.lastError = kErrorRefusedRedirect;
    return DownloadResult::RedirectRefused;
  }
  if (attempt.code != CURLE_OK) settings.lastError = attempt.code;
  if (sink.ended) return *sink.ended;
  if (attempt.code == CURLE_OK) {
    if (!IsSuccess(attempt.status)) return DownloadResult::HttpError;
    if (sink.total >= 0 && sink.received != sink.total) return DownloadResult::Interrupted;
    return DownloadResult::Done;
  }
  if (attempt.status == 0) {
    return attempt.code == CURLE_URL_MALFORMAT || attempt.code == CURLE_UNSUPPORTED_PROTOCOL
               ? DownloadResult::BadUrl
               : DownloadResult::NoLink;
  }
  return IsSuccess(attempt.status) ? DownloadResult::Interrupted : DownloadResult::HttpError;
}

}  // namespace

std::optional<ProxyChoice> ChooseDesktopProxy(const std::vector<std::string>& proxies) {
  for (const std::string& entry : proxies) {
    const size_t colon = entry.find("://");
    if (colon == std::string::npos || colon + 3 >= entry.size()) continue;
    std::string scheme = Lower(std::string_view(entry).substr(0, colon));
    if (scheme == "socks") scheme = "socks5";
    if (scheme != "http" && scheme != "https" && scheme != "socks4" && scheme != "socks4a" &&
        scheme != "socks5" && scheme != "socks5h") {
      continue;  // "direct", and what libcurl cannot use
    }
    ProxyChoice choice;
    choice.proxy = scheme + entry.substr(colon);
    return choice;
  }
  return std::nullopt;
}

ProxyLookup DesktopProxyLookup() {
  return [](const std::string& url, const platform::StopEvent* stop) -> std::optional<ProxyChoice> {
    return ChooseDesktopProxy(
        platform::ReadDesktopProxies(url, platform::kDesktopProxyTimeLimit, stop));
  };
}

void ResetHttpClient(HttpClientSettings& settings) {
  const HttpClientSettings defaults;
  settings.userAgent = defaults.userAgent;
  settings.resolveTimeoutMs = defaults.resolveTimeoutMs;
  settings.connectTimeoutMs = defaults.connectTimeoutMs;
  settings.sendTimeoutMs = defaults.sendTimeoutMs;
  settings.receiveTimeoutMs = defaults.receiveTimeoutMs;
  settings.lastError = 0;
  settings.lastStatus = 0;
  settings.lastCut = false;
  settings.lastViaDesktopProxy = false;
}

namespace {
void ClearLast(HttpClientSettings& settings) {
  settings.lastError = 0;
  settings.lastStatus = 0;
  settings.lastCut = false;
  settings.lastViaDesktopProxy = false;
}
}  // namespace

int32_t HttpRequest(HttpClientSettings& settings, std::string_view method, const std::string& url,
                    const void* body, int32_t bodyLength, std::span<uint8_t> reply) {
  ClearLast(settings);
  if (url.empty()) {
    settings.lastError = kErrorEmptyUrl;
    return -1;
  }
  const std::string verb = Lower(method);
  const size_t length = bodyLength > 0 ? static_cast<size_t>(bodyLength) : 0;
  if ((verb != "get" && verb != "post") || (length > 0 && body == nullptr)) {
    settings.lastError = kErrorBadMethod;
    return -1;
  }
  if (settings.stop != nullptr && settings.stop->IsSignalled()) {
    settings.lastError = kErrorStopped;
    CopyNoLinkServer(reply);
    return 0;
  }
  if (!CurlReady()) {
    settings.lastError = CURLE_FAILED_INIT;
    CopyNoLinkServer(reply);
    return 0;
  }
  // A reply is at most as long as the count can say.
  ReplySink sink{reply.data(), std::min<size_t>(reply.size(), INT32_MAX)};
  Transfer transfer{url, verb == "post", body, length, &WriteReply, &sink};
  const Attempt attempt = Send(settings, transfer, [&sink] {
    sink.used = 0;
    sink.cut = false;
  });
  settings.lastStatus = attempt.status;
  if (attempt.stopped) {
    settings.lastError = kErrorStopped;
    CopyNoLinkServer(reply);
    return 0;
  }
  if (attempt.refusedRedirect) {
    settings.lastError = kErrorRefusedRedirect;
    CopyNoLinkServer(reply);
    return 0;
  }
  if (sink.cut) {
    settings.lastCut = true;
    return static_cast<int32_t>(sink.used);
  }
  if (attempt.code != CURLE_OK) {
    settings.lastError = attempt.code;
    if (attempt.status == 0) {
      CopyNoLinkServer(reply);
      return 0;
    }
  }
  return static_cast<int32_t>(sink.used);
}

const char* ToString(DownloadResult result) {
  switch (result) {
    case DownloadResult::Done:
      return "Done";
    case DownloadResult::Stopped:
      return "Stopped";
    case DownloadResult::NoLink:
      return "NoLink";
    case DownloadResult::HttpError:
      return "HttpError";
    case DownloadResult::Interrupted:
      return "Interrupted";
    case DownloadResult::TooLarge:
      return "TooLarge";
    case DownloadResult::SizeMismatch:
      return "SizeMismatch";
    case DownloadResult::ChecksumMismatch:
      return "ChecksumMismatch";
    case DownloadResult::CannotWrite:
      return "CannotWrite";
    case DownloadResult::BadUrl:
      return "BadUrl";
    case DownloadResult::RedirectRefused:
      return "RedirectRefused";
    case DownloadResult::Unverifiable:
      return "Unverifiable";
  }
  return "?";
}

DownloadResult HttpDownload(HttpClientSettings& settings, const std::string& url,
                            const std::filesystem::path& target, const DownloadCheck& check,
                            const std::function<void(int64_t received, int64_t total)>& progress) {
  ClearLast(settings);
  if (settings.stop != nullptr && settings.stop->IsSignalled()) {
    settings.lastError = kErrorStopped;
    return DownloadResult::Stopped;
  }
  if (url.empty()) {
    settings.lastError = kErrorEmptyUrl;
    return DownloadResult::BadUrl;
  }
  if (!CurlReady()) {
    settings.lastError = CURLE_FAILED_INIT;
    return DownloadResult::NoLink;
  }
  if (SchemeOf(url).empty()) {
    settings.lastError = CURLE_URL_MALFORMAT;
    return DownloadResult::BadUrl;
  }
  std::unique_ptr<EVP_MD_CTX, HashDeleter> hash(EVP_MD_CTX_new());
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
    platform::DebugLine(kLog, "cannot start a SHA-256 digest");
    return DownloadResult::CannotWrite;
  }
  platform::AtomicFileWriter file;
  int error = 0;
  if (!file.Open(target, &error)) {
    platform::DebugLine(kLog, "cannot write " + target.string() + ": " + std::strerror(error));
    return DownloadResult::CannotWrite;
  }

  DownloadSink sink;
  sink.file = &file;
  sink.hash = hash.get();
  sink.check = &check;
  sink.progress = &progress;
  DownloadResult result = Fetch(settings, url, sink);
  if (result == DownloadResult::Done && check.size >= 0 && sink.received != check.size) {
    result = DownloadResult::SizeMismatch;
  }
  if (result == DownloadResult::Done && !check.sha256.empty()) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &digestLength) != 1) {
      result = DownloadResult::CannotWrite;
    } else if (Hex(digest, digestLength) != Lower(check.sha256)) {
      result = DownloadResult::ChecksumMismatch;
    }
  }
  if (result == DownloadResult::Done && !file.Commit(&error)) {
    platform::DebugLine(kLog, "cannot write " + target.string() + ": " + std::strerror(error));
    result = DownloadResult::CannotWrite;
  }
  if (result != DownloadResult::Done) {
    file.Abort();
    if (result == DownloadResult::CannotWrite && sink.writeError != 0) {
      platform::DebugLine(
          kLog, "cannot write " + target.string() + ": " + std::strerror(sink.writeError));
    }
    return result;
  }
  Report(&progress, sink.received, sink.total);
  return result;
}

}  // namespace orvik::update
