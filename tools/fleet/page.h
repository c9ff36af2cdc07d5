// The fleet page's request handling: its files and the fleet's summary (/api/fleet),
// nothing else. Read-only: every method but GET and HEAD is refused. The monitor's HTTP
// server carries it, and checks first who asks (Host, like the dashboard's).
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "tools/monitor/dashboard.h"
#include "tools/monitor/http_server.h"

namespace zrn::fleet {

// The page's files, built into the program (the dashboard's kind of table).
using Asset = monitor::Asset;
extern const Asset kFleetAssets[];
extern const std::size_t kFleetAssetCount;

class FleetPage : public monitor::HttpHandler {
 public:
  // snapshot: the latest /api/fleet body.
  explicit FleetPage(std::function<std::string()> snapshot) : snapshot_(std::move(snapshot)) {}
  monitor::HttpResponse handle(const monitor::HttpRequest& r) override;
  bool openStream(const monitor::HttpRequest&, monitor::StreamCursor*) override { return false; }
  std::string nextEvent(monitor::StreamCursor*) override { return {}; }
  const std::string& token() const override { return noToken_; }  // nothing it serves needs one

 private:
  std::function<std::string()> snapshot_;
  const std::string noToken_;
};

}  // namespace zrn::fleet
