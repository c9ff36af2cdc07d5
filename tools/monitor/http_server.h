// The dashboard's HTTP server: one thread runs every connection (Boost.Beast over Asio,
// asynchronous), so any number of browsers share it and none holds up another; a stream
// sends the frames of the cycles that passed since its last event, 30 times a second.
//
// Who may ask: a request names this server as its Host (its address, localhost or a name
// given with --allow-host), so a page of a foreign name that the DNS points here (DNS
// rebinding) reads nothing. A request that changes or exports anything also carries the
// token and no foreign Origin. Connections are limited: a share of them is kept for
// clients that give the token, a client that sends no request in time or takes nothing of
// its stream is closed, and when the rest is full the slowest stream without the token
// makes room.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zrn::monitor {

class Dashboard;
struct HttpRequest;
struct HttpResponse;
struct StreamCursor;

// What the server asks of whatever answers its requests: the dashboard, or a program that
// serves more routes beside it (zrntelvo-agent). Called on the server's thread.
class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  virtual HttpResponse handle(const HttpRequest& r) = 0;
  // For a request handle() answered with stream: false when it is not one after all.
  virtual bool openStream(const HttpRequest& r, StreamCursor* c) = 0;
  virtual std::string nextEvent(StreamCursor* c) = 0;  // "" when nothing new came
  virtual const std::string& token() const = 0;         // its clients' token (kept slots)
};

struct HttpLimits {
  int maxConnections = 64;
  int tokenSlots = 16;  // of those, kept for clients that give the token
  int maxPending = 16;  // connections that have not sent a whole request yet
  std::chrono::milliseconds requestTimeout{10000};    // to send a whole request
  std::chrono::milliseconds keepAliveTimeout{15000};  // between two requests
  std::chrono::milliseconds streamStall{10000};       // a stream whose client takes nothing that long ends
  int streamSendBuffer = 64 * 1024;                   // bytes the system holds for a stream's client
  std::chrono::milliseconds acceptRetry{100};         // after a failed accept (no file handle left)
};

class HttpServer {
 public:
  explicit HttpServer(Dashboard& dashboard, HttpLimits limits = {});
  explicit HttpServer(HttpHandler& handler, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // A name this server answers to as Host besides its address and localhost; before start.
  void allowHost(const std::string& name);
  // Listens on address:port (port 0: any free one). False with a reason when it cannot.
  bool start(const std::string& address, uint16_t port, std::string* error);
  uint16_t port() const;
  void stop();  // closes every connection and ends the thread

  struct Figures {
    uint64_t acceptErrors = 0, refused = 0, evicted = 0;
    int connections = 0;
  };
  Figures figures() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Names every server of this process answers to (--allow-host on the command line).
void allowHostName(const std::string& name);

// "[ADDR:]PORT" into its parts; ADDR is IPv4, [IPv6] or localhost, 127.0.0.1 unless given.
// False when malformed.
bool parseListenAddress(const std::string& text, std::string* address, uint16_t* port);
// A number given on a tool's command line: the whole text (nothing after it), lo to hi.
bool parseNumber(const char* text, double lo, double hi, double* out);

}  // namespace zrn::monitor
