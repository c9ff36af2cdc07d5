// The dashboard's HTTP server: one thread runs every connection (Boost.Beast over Asio,
// asynchronous), so any number of browsers share it and none holds up another; a stream
// sends the frames of the cycles that passed since its last event, 30 times a second.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "tools/monitor/beast.h"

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
};

class HttpServer {
 public:
  explicit HttpServer(Dashboard& dashboard);
  explicit HttpServer(HttpHandler& handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // Listens on address:port (port 0: any free one). False with a reason when it cannot.
  bool start(const std::string& address, uint16_t port, std::string* error);
  uint16_t port() const;
  void stop();  // closes every connection and ends the thread

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens the acceptor on address:port (port 0: any free one) and listens. False with a reason.
bool listenOn(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, uint16_t port, std::string* error);

// "[ADDR:]PORT" into its parts; the address is 127.0.0.1 unless given. False when malformed.
bool parseListenAddress(const std::string& text, std::string* address, uint16_t* port);

}  // namespace zrn::monitor
