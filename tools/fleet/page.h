// The fleet page's request handling, apart from the HTTP transport: its files, the fleet's
// summary (/api/fleet), nothing else. Read-only: every method but GET and HEAD is refused,
// and so is a request whose Host is not this server (a page of another site that a name
// of its own points here, the DNS-rebinding trick, never reads the fleet).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/monitor/dashboard.h"

namespace zrn::fleet {

// The page's files, built into the program (the dashboard's kind of table).
using Asset = monitor::Asset;
extern const Asset kFleetAssets[];
extern const std::size_t kFleetAssetCount;

struct PageRequest {
  std::string method, target, host;  // host: the Host header as sent
  uint16_t port = 0;                 // the port this server listens on
  bool hasBody = false;
};
struct PageResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

class FleetPage {
 public:
  // snapshot: the latest /api/fleet body. allowedNames: host names besides IP addresses
  // and "localhost" that may reach the page (--allow-host).
  FleetPage(std::function<std::string()> snapshot, std::vector<std::string> allowedNames)
      : snapshot_(std::move(snapshot)), allowed_(std::move(allowedNames)) {}
  PageResponse handle(const PageRequest& r) const;
  bool hostAllowed(const std::string& host, uint16_t port) const;

 private:
  std::function<std::string()> snapshot_;
  std::vector<std::string> allowed_;
};

PageResponse pageError(int status, const std::string& why);

}  // namespace zrn::fleet
