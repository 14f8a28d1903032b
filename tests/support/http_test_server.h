// Local web servers for tests that talk HTTP: plain HTTP, HTTPS with a CA
// made for the run, HTTPS with a certificate nobody trusts, and a forward
// proxy, all in one python3 process (http_test_server.py) that answers from
// routes the test sets and logs every request it gets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvik::test {

// What the server answers for a path (and, when bodyContains is set, only
// for requests whose body contains it; the first matching route of a path
// wins, in the order set).
struct HttpRoute {
  int status = 200;
  std::string body;      // or bodyFile
  std::string bodyFile;  // a file whose bytes are the body (for large or binary ones)
  std::string contentType = "application/json";
  std::map<std::string, std::string> headers;
  std::string bodyContains;
  int delayMs = 0;        // before the reply
  int64_t cutAfter = -1;  // announce the whole Content-Length but close after this many body bytes
  int chunkBytes = 0, chunkDelayMs = 0;  // trickle the body
};

struct RecordedRequest {
  std::string method, path, body;
  std::map<std::string, std::string> headers;  // the last of each name
  std::vector<std::string> headerLines;        // as the client wrote them, without CR LF
  bool viaProxy = false;
};

class TestHttpServer {
 public:
  TestHttpServer() = default;
  ~TestHttpServer() { Stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Starts python3 with the script: plain HTTP, HTTPS with a certificate for
  // "localhost" signed by a CA made for this run (openssl CLI), a second
  // HTTPS port with a self-signed certificate no CA vouches for, and a
  // forward proxy (absolute-URI requests and CONNECT). False with a message
  // when it cannot start. The server is killed when the thread that started
  // it ends, so start it on the test's own thread.
  bool Start(std::string* error);
  void Stop();  // also in the destructor

  std::string HttpUrl(const std::string& path) const;       // http://127.0.0.1:PORT + path
  std::string HttpsUrl(const std::string& path) const;      // https://localhost:PORT + path
  std::string UntrustedUrl(const std::string& path) const;  // https://localhost:PORT + path
  std::string ProxyUrl() const;                             // http://127.0.0.1:PORT
  int HttpsPort() const { return httpsPort_; }
  std::string CaFile() const;
  std::string Folder() const;  // the run's temporary folder

  void SetRoute(const std::string& path, const HttpRoute& route);  // appends
  void ClearRoutes();
  // In arrival order, proxied requests included once with viaProxy.
  std::vector<RecordedRequest> Requests() const;

  // A free local port nothing listens on (for refused connections).
  static int UnusedPort();

 private:
  bool WriteRoutes(std::string* error) const;

  pid_t pid_ = -1;
  std::string folder_;
  int httpPort_ = 0, httpsPort_ = 0, untrustedPort_ = 0, proxyPort_ = 0;
  std::map<std::string, std::vector<HttpRoute>> routes_;
};

}  // namespace orvik::test
