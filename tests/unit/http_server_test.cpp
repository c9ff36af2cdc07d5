// The dashboard's HTTP server on a loopback port of its own: it answers only to its own
// names, refuses a foreign page's writes and exports, keeps connections for the token,
// ends streams nobody takes and lets the slowest make room, sends no body for HEAD, and
// waits before it accepts again when accepting fails.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cycle_trace.h"
#include "platform/platform.h"
#include "tools/monitor/dashboard.h"
#include "tools/monitor/http_server.h"

namespace zrn::monitor {
namespace {

using nlohmann::json;

// Sixteen signals (S0 to S15) whose trace a thread of the test may fill while a stream runs.
class Backend : public DashBackend {
 public:
  Backend() : trace_(kSignals, 4096) {
    for (int i = 0; i < kSignals; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "S%d", i);  // joined strings trip GCC 12's overlap warning at -O3
      signals_.push_back(SignalInfo{name, "M", "AI", "in", "V", false, false, false, false, true, 0, 5});
    }
  }
  static constexpr int kSignals = 16;
  bool readOnly() const override { return true; }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  json modulesInfo() const override { return json::array(); }
  json state() override { return json::object(); }
  const CycleTrace* trace() const override { return &trace_; }
  std::string setNumber(int, double) override { return "read-only"; }
  std::string setText(int, const std::string&) override { return "read-only"; }
  std::string calibrate(int, const std::string&) override { return "read-only"; }
  std::string stepThrough(bool) override { return "read-only"; }
  std::string record(bool) override { return "read-only"; }
  bool captureFile(std::string* bytes) override {
    *bytes = "PCAP";
    return true;
  }

  // Frames into the trace for ms, a thousand a second.
  void fill(int ms) {
    float v[kSignals];
    for (int k = 0; k < kSignals; ++k) v[k] = 1.2345f + static_cast<float>(k);
    for (int i = 0; i < ms; ++i) {
      trace_.captureValues(i, v, v);
      platform::sleepMs(1);
    }
  }


 private:
  std::vector<SignalInfo> signals_;
  CycleTrace trace_;
};

// A plain TCP client of the server.
class Client {
 public:
  explicit Client(uint16_t port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  void send(const std::string& s) const { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // What arrives within ms, or until the server closes (closed() then tells).
  std::string read(int ms) {
    std::string out;
    const double end = platform::processClockMs() + ms;
    char buf[65536];
    while (!closed_ && platform::processClockMs() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) closed_ = true;
      else out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false, closed_ = false;
};

std::string request(const std::string& method, const std::string& target, const std::string& headers,
                    const std::string& body = "") {
  return method + " " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

int statusOf(const std::string& response) {
  return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : -1;
}

class Server : public ::testing::Test {
 protected:
  void start(HttpLimits limits = {}) {
    dashboard_ = std::make_unique<Dashboard>(backend_, "secret");
    server_ = std::make_unique<HttpServer>(*dashboard_, limits);
    server_->allowHost("cabin-pc.local");
    std::string why;
    ASSERT_TRUE(server_->start("127.0.0.1", 0, &why)) << why;
    port_ = server_->port();
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
  // One request on a connection of its own: the whole response.
  std::string ask(const std::string& raw) {
    Client c(port_);
    c.send(raw);
    return c.read(3000);
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  std::string stream(const std::string& extra = "") const {
    std::string all = "S0";
    for (int i = 1; i < Backend::kSignals; ++i) all += ",S" + std::to_string(i);
    return request("GET", "/api/stream?signals=" + all + extra, host());
  }
  Backend backend_;
  std::unique_ptr<Dashboard> dashboard_;
  std::unique_ptr<HttpServer> server_;
  uint16_t port_ = 0;
};

TEST_F(Server, AnswersOnlyItsOwnNamesAndRefusesAForeignPagesWritesAndExports) {
  start();
  // The diagnosis a reset starts again: its start time tells whether one got through.
  const auto since = [&] {
    const HttpResponse r = dashboard_->handle(HttpRequest{"GET", "/api/state", "", "", ""});
    return json::parse(r.body)["diagnosisSince"].get<double>();
  };
  const double before = since();
  platform::sleepMs(5);
  const std::string me = "http://127.0.0.1:" + std::to_string(port_);
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    const char* why;
    std::string raw;
    int status;
  } cases[] = {
      {"its address", request("GET", "/api/info", host()), 200},
      {"localhost", request("GET", "/api/info", "Host: LocalHost:" + std::to_string(port_) + "\r\n"), 200},
      {"a name given on the command line", request("GET", "/api/info", "Host: cabin-pc.local\r\n"), 200},
      {"a rebinding page's name", request("GET", "/api/info", "Host: evil.example:" + std::to_string(port_) + "\r\n"),
       403},
      {"a name that only starts like its own", request("GET", "/api/state", "Host: localhost.evil.example\r\n"), 403},
      {"no Host", "GET /api/info HTTP/1.0\r\n\r\n", 400},
      {"reset from a foreign page", request("POST", "/api/diagnosis/reset", host() + json + "X-Token: secret\r\nOrigin: http://evil.example:" + std::to_string(port_) + "\r\n", "{}"), 403},
      {"reset from another page of this PC", request("POST", "/api/diagnosis/reset", host() + json + "X-Token: secret\r\nOrigin: http://localhost:3000\r\n", "{}"), 403},
      {"reset from an opaque origin", request("POST", "/api/diagnosis/reset", host() + json + "X-Token: secret\r\nOrigin: null\r\n", "{}"), 403},
      {"reset without the token", request("POST", "/api/diagnosis/reset", host() + json, "{}"), 401},
      {"reset with a wrong token", request("POST", "/api/diagnosis/reset", host() + json + "X-Token: secreT\r\n", "{}"), 403},
      {"capture without the token", request("GET", "/api/capture.pcap", host()), 401},
      {"capture for a foreign page", request("GET", "/api/capture.pcap?token=secret", host() + "Origin: http://evil.example\r\n"), 403},
      {"capture with the token", request("GET", "/api/capture.pcap?token=secret", host()), 200},
      {"reset from its own page", request("POST", "/api/diagnosis/reset", host() + json + "X-Token: secret\r\nOrigin: " + me + "\r\n", "{}"), 200},
  };
  for (const Case& c : cases) {
    const std::string response = ask(c.raw);
    EXPECT_EQ(statusOf(response), c.status) << c.why << ": " << response;
  }
  EXPECT_GT(since(), before);  // the one allowed reset got through (each refused one above said so)
  EXPECT_NE(ask(request("GET", "/api/capture.pcap?token=secret", host())).find("\r\n\r\nPCAP"), std::string::npos);
}

TEST_F(Server, HeadOnTheStreamSendsTheHeadersAlone) {
  start();
  Client c(port_);
  c.send(request("HEAD", "/api/stream?signals=S0", host()));
  const std::string response = c.read(2000);
  EXPECT_EQ(statusOf(response), 200) << response;
  EXPECT_NE(response.find("text/event-stream"), std::string::npos) << response;
  const std::size_t end = response.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(response.substr(end + 4), "");
  EXPECT_TRUE(c.closed());
}

// A stream whose client takes nothing ends once the system's buffers are full and the
// stall limit passed; a client that never finishes its request is closed as well.
TEST_F(Server, AClientThatTakesNothingIsClosed) {
  HttpLimits l;
  l.streamStall = std::chrono::milliseconds(300);
  l.requestTimeout = std::chrono::milliseconds(300);
  l.streamSendBuffer = 4096;
  start(l);
  Client silent(port_);
  silent.send("GET /api/info HTTP/1.1\r\n");  // and never the rest
  Client stalled(port_, 4096);
  stalled.send(stream());
  std::atomic<bool> filling{true};
  std::thread fill([&] {
    while (filling) backend_.fill(50);
  });
  for (int i = 0; i < 300 && server_->figures().connections < 2; ++i) platform::sleepMs(10);
  EXPECT_EQ(server_->figures().connections, 2);
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = server_->figures().connections == 0;
    platform::sleepMs(10);
  }
  filling = false;
  fill.join();
  EXPECT_TRUE(gone) << server_->figures().connections << " connections still open";
  silent.read(200);
  EXPECT_TRUE(silent.closed());
}

// Two of six connections are kept for the token. Without it, a fifth stream takes the
// place of the slowest (the one whose client reads nothing); with it, streams come in
// beside the four; a plain answer over the share ends its connection.
TEST_F(Server, TheTokenKeepsItsShareAndTheSlowestStreamMakesRoom) {
  HttpLimits l;
  l.maxConnections = 6;
  l.tokenSlots = 2;
  l.streamSendBuffer = 4096;
  start(l);
  std::atomic<bool> filling{true};
  std::thread fill([&] {
    while (filling) backend_.fill(50);
  });
  std::vector<std::unique_ptr<Client>> streams;
  std::string headers[4];
  streams.push_back(std::make_unique<Client>(port_, 4096));  // the slow one: reads nothing
  streams[0]->send(stream());
  for (int i = 1; i < 4; ++i) {
    streams.push_back(std::make_unique<Client>(port_));
    streams[static_cast<std::size_t>(i)]->send(stream());
  }
  // The readers read for a while: the slow one's buffers fill meanwhile (in about a second).
  for (int round = 0; round < 20; ++round)
    for (int i = 1; i < 4; ++i) headers[i] += streams[static_cast<std::size_t>(i)]->read(50);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(statusOf(headers[i]), 200);
  Client fifth(port_);
  fifth.send(stream());
  std::string got;
  for (int round = 0; round < 6; ++round) {
    got += fifth.read(50);
    for (int i = 1; i < 4; ++i) streams[static_cast<std::size_t>(i)]->read(20);
  }
  EXPECT_EQ(statusOf(got), 200) << got;
  EXPECT_EQ(server_->figures().evicted, 1u);
  streams[0]->read(2000);
  EXPECT_TRUE(streams[0]->closed());
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(streams[static_cast<std::size_t>(i)]->closed()) << i;
  // With the token: in beside them, nobody evicted.
  Client trusted(port_);
  trusted.send(stream("&token=secret"));
  std::string t;
  for (int round = 0; round < 6; ++round) {
    t += trusted.read(50);
    fifth.read(20);
    for (int i = 1; i < 4; ++i) streams[static_cast<std::size_t>(i)]->read(20);
  }
  EXPECT_EQ(statusOf(t), 200) << t;
  EXPECT_EQ(server_->figures().evicted, 1u);
  // A plain request without the token over the share: answered, its connection closed.
  Client plain(port_);
  plain.send("GET /api/info HTTP/1.1\r\n" + host() + "\r\n");
  const std::string p = plain.read(2000);
  EXPECT_EQ(statusOf(p), 200);
  EXPECT_NE(p.find("Connection: close"), std::string::npos) << p;
  EXPECT_TRUE(plain.closed());
  filling = false;
  fill.join();
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Out of file handles, the waiting connection cannot be accepted: the server tries again
// now and then instead of spinning, and serves it once handles are free.
TEST_F(Server, AFailingAcceptWaitsBeforeItTriesAgain) {
  start();
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);  // made while handles are free
  ASSERT_GE(client, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);  // every handle below is in use: no new one
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const double cpu0 = cpuSeconds(), wall0 = platform::processClockMs();
  platform::sleepMs(1000);
  const double cpu = cpuSeconds() - cpu0, wall = (platform::processClockMs() - wall0) / 1000.0;
  const uint64_t errors = server_->figures().acceptErrors;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(connected);
  EXPECT_GT(errors, 0u);
  EXPECT_LE(errors, static_cast<uint64_t>(wall / 0.1) + 2);  // one try every 100 ms
  EXPECT_LT(cpu, 0.25 * wall);
  // Handles free again: the waiting connection is served.
  const std::string r = request("GET", "/api/info", host());
  (void)::send(client, r.data(), r.size(), MSG_NOSIGNAL);
  char buf[64] = {};
  pollfd p{client, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 3000), 1);
  EXPECT_GT(::recv(client, buf, sizeof buf - 1, 0), 0);
  EXPECT_EQ(statusOf(buf), 200) << buf;
  ::close(client);
}

TEST(ListenAddress, ParsesAddressesAndRefusesMalformedOnes) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"8080", true, "127.0.0.1", 8080},
      {"0", true, "127.0.0.1", 0},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080},
      {"localhost:80", true, "127.0.0.1", 80},
      {"LOCALHOST:80", true, "127.0.0.1", 80},
      {"[::1]:8080", true, "::1", 8080},
      {"192.0.2.7:65535", true, "192.0.2.7", 65535},
      {"::1:8080", false, "", 0},
      {"[::1]", false, "", 0},
      {":8080", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"65536", false, "", 0},
      {"123456", false, "", 0},
      {"80a", false, "", 0},
      {"-1", false, "", 0},
      {"cabin:80", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string address = "unchanged";
    uint16_t port = 7;
    EXPECT_EQ(parseListenAddress(c.text, &address, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_EQ(address, "unchanged") << c.text;
    }
  }
}

}  // namespace
}  // namespace zrn::monitor
#endif
