/*
 * Runs a python3 helper as a child process and talks to it through files in a per-run temporary
 * folder and through one pipe. Start makes the folder, writes the route table, then forks and
 * execs the script with stdout on a pipe and stderr in server.log. It then waits for a "READY"
 * line that names the ports. SetRoute and ClearRoutes rewrite routes.json after every change, and
 * Requests parses the requests.jsonl file kept in the same folder. Stop ends the child, deletes
 * the folder and zeroes the ports, so the URL helpers then give port 0.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/data_folder.h"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds the whole wait in ReadReadyLine for the script's first line of output.
constexpr auto kStartLimit = std::chrono::seconds(15);

// Returns at most the last 2000 characters, so a long server log appended to an error stays short;
// a missing file gives an empty string.
std::string Tail(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// Maps one hex digit of either case to 0..15, and anything else to -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes pairs of hex digits into bytes, so "4a0a" gives 'J' and '\n'. It stops at the first pair
// holding a non-hex digit, and an odd last digit is dropped, so "4a0" gives only 'J'.
std::string FromHex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) break;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

// Gives an empty string when the member is missing or not a string, rather than converting other
// types.
std::string StringField(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

// Reads the READY line; false with a message when the script ends or says
// something else first.
bool ReadReadyLine(int fd, std::string* line, std::string* error) {
  // One deadline covers all reads, so a stream of partial chunks cannot stretch the wait past
  // kStartLimit.
  const Clock::time_point deadline = Clock::now() + kStartLimit;
  std::string text;
  // A line may arrive split over several reads, so text grows until a newline shows up; anything
  // after the first newline is dropped.
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      *error = "the test server did not start in time";
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout or error loops back, and the deadline check above then ends the wait.
    if (ready <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the child closed its stdout, usually by exiting; the partial text goes
    // into the message.
    if (n <= 0) {
      *error = "the test server ended before it was ready: " + text;
      return false;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  *line = text.substr(0, text.find('\n'));
  // rfind at position 0 is a prefix test, true only when the line begins with "READY ".
  if (line->rfind("READY ", 0) != 0) {
    *error = "the test server failed: " + *line;
    return false;
  }
  return true;
}

}  // namespace

bool TestHttpServer::Start(std::string* error) {
  std::string ignored;
  // Lets callers pass null while the error writes below still have a target.
  if (error == nullptr) error = &ignored;
  if (pid_ > 0) {
    *error = "already started";
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR counts only when it is absolute; mkdtemp replaces the XXXXXX in place, so pattern must
  // be writable.
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orvik-http-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  folder_ = pattern;
  // Routes from an earlier run are dropped, and routes.json exists before the child starts.
  routes_.clear();
  if (!WriteRoutes(error)) return false;

  const std::string logFile = folder_ + "/server.log";
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int ends[2] = {-1, -1};
  if (log < 0 || null < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
    *error = std::string("cannot prepare the test server: ") + std::strerror(errno);
    if (log >= 0) ::close(log);
    if (null >= 0) ::close(null);
    return false;
  }
  std::string python = ORVIK_PYTHON3;
  std::string script = ORVIK_HTTP_TEST_SERVER_SCRIPT;
  // The pointers refer to these strings, which the forked child still holds in its copy of memory
  // when it calls execv.
  std::vector<char*> argv = {python.data(), script.data(), folder_.data(), nullptr};
  // Taken before fork for the check in the child.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls until exec: the test may run threads.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    // stdin reads /dev/null, stdout feeds the pipe read by ReadReadyLine, stderr goes to
    // server.log; exit code 126 marks a setup failure and 127 a failed exec.
    if (::dup2(null, STDIN_FILENO) < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0 ||
        ::dup2(log, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // errno is saved before the closes can change it. The parent must close its copy of the write
  // end, or read would never see end of file when the child exits.
  const int forkError = errno;
  ::close(ends[1]);
  ::close(log);
  ::close(null);
  if (child < 0) {
    ::close(ends[0]);
    *error = std::string("cannot start python3: ") + std::strerror(forkError);
    return false;
  }
  // Set before waiting, so the Stop calls below can end the child on any failure.
  pid_ = child;
  std::string line;
  const bool ready = ReadReadyLine(ends[0], &line, error);
  ::close(ends[0]);
  if (!ready) {
    *error += "\n" + Tail(logFile);
    Stop();
    return false;
  }
  // Skips "READY " and reads name=port words, e.g. "http=41234 https=41235 untrusted=41236
  // proxy=41237". Words without '=' and unknown names are ignored; atoi gives 0 for a non-number,
  // which the check below rejects.
  std::istringstream words(line.substr(6));
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = word.substr(0, equals);
    const int port = std::atoi(word.c_str() + equals + 1);
    if (name == "http") httpPort_ = port;
    if (name == "https") httpsPort_ = port;
    if (name == "untrusted") untrustedPort_ = port;
    if (name == "proxy") proxyPort_ = port;
  }
  if (httpPort_ <= 0 || httpsPort_ <= 0 || untrustedPort_ <= 0 || proxyPort_ <= 0) {
    *error = "the test server named no ports: " + line;
    Stop();
    return false;
  }
  return true;
}

void TestHttpServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      // A waitpid error other than EINTR, such as no such child, also ends the loop.
      if (done == pid_ || (done < 0 && errno != EINTR)) break;
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing out of Stop, which the
    // destructor calls.
    fs::remove_all(folder_, ec);
    folder_.clear();
  }
  httpPort_ = httpsPort_ = untrustedPort_ = proxyPort_ = 0;
}

std::string TestHttpServer::HttpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string TestHttpServer::HttpsUrl(const std::string& path) const {
  // Uses "localhost", the name in the server's certificate, rather than the IP address.
  return "https://localhost:" + std::to_string(httpsPort_) + path;
}

std::string TestHttpServer::UntrustedUrl(const std::string& path) const {
  return "https://localhost:" + std::to_string(untrustedPort_) + path;
}

std::string TestHttpServer::ProxyUrl() const {
  return "http://127.0.0.1:" + std::to_string(proxyPort_);
}

std::string TestHttpServer::CaFile() const {
  return folder_ + "/ca.pem";
}

std::string TestHttpServer::Folder() const {
  return folder_;
}

void TestHttpServer::SetRoute(const std::string& path, const HttpRoute& route) {
  // Appends rather than replaces, and rewrites the whole file each time; a failed write is
  // recorded as a non-fatal test failure.
  routes_[path].push_back(route);
  std::string error;
  if (!WriteRoutes(&error)) ADD_FAILURE() << error;
}

void TestHttpServer::ClearRoutes() {
  routes_.clear();
  std::string error;
  if (!WriteRoutes(&error)) ADD_FAILURE() << error;
}

// Serializes the whole map as an object from each path to an array of route objects, and fails
// while no folder exists, that is before Start or after Stop.
bool TestHttpServer::WriteRoutes(std::string* error) const {
  if (folder_.empty()) {
    *error = "the test server is not running";
    return false;
  }
  Json::Value root(Json::objectValue);
  for (const auto& [path, routes] : routes_) {
    Json::Value list(Json::arrayValue);
    for (const HttpRoute& r : routes) {
      Json::Value item(Json::objectValue);
      item["status"] = r.status;
      item["body"] = r.body;
      item["bodyFile"] = r.bodyFile;
      item["contentType"] = r.contentType;
      Json::Value headers(Json::objectValue);
      for (const auto& [name, value] : r.headers) headers[name] = value;
      item["headers"] = headers;
      item["bodyContains"] = r.bodyContains;
      item["delayMs"] = r.delayMs;
      item["cutAfter"] = static_cast<Json::Int64>(r.cutAfter);
      item["chunkBytes"] = r.chunkBytes;
      item["chunkDelayMs"] = r.chunkDelayMs;
      list.append(item);
    }
    root[path] = list;
  }
  Json::StreamWriterBuilder builder;
  // An empty indentation gives compact one-line JSON.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  int e = 0;
  if (!platform::WriteFileAtomically(folder_ + "/routes.json", Json::writeString(builder, root),
                                     &e)) {
    *error = std::string("cannot write the routes: ") + std::strerror(e);
    return false;
  }
  return true;
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::vector<RecordedRequest> requests;
  std::ifstream in(folder_ + "/requests.jsonl");
  std::string line;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Rereads the file from the start on each call; a missing file yields an empty vector.
  while (std::getline(in, line)) {
    Json::Value entry;
    std::string problem;
    if (!reader->parse(line.data(), line.data() + line.size(), &entry, &problem) ||
        !entry.isObject()) {
      continue;  // a line still being written
    }
    RecordedRequest r;
    r.method = StringField(entry, "method");
    r.path = StringField(entry, "path");
    r.body = FromHex(StringField(entry, "bodyHex"));
    const Json::Value& headers = entry["headers"];
    if (headers.isObject()) {
      for (const std::string& name : headers.getMemberNames()) {
        if (headers[name].isString()) r.headers[name] = headers[name].asString();
      }
    }
    const Json::Value& lines = entry["headerLines"];
    if (lines.isArray()) {
      for (const Json::Value& l : lines) {
        if (l.isString()) r.headerLines.push_back(l.asString());
      }
    }
    // False unless the entry holds a real boolean true.
    r.viaProxy = entry["viaProxy"].isBool() && entry["viaProxy"].asBool();
    requests.push_back(std::move(r));
  }
  return requests;
}

// Binding port 0 makes the kernel pick a free loopback port. The socket is closed before
// returning, so nothing listens there, but another process may claim the port later. It returns 0
// on any failure.
int TestHttpServer::UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace orvik::test
