// The fleet page's HTTP server: one thread serves every connection (Boost.Beast over Asio,
// asynchronous), answering from FleetPage.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace zrn::fleet {

class FleetPage;

class PageServer {
 public:
  explicit PageServer(const FleetPage& page);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;
  // Listens on address:port (port 0: any free one). False with a reason when it cannot.
  bool start(const std::string& address, uint16_t port, std::string* error);
  uint16_t port() const;
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zrn::fleet
