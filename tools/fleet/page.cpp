#include "tools/fleet/page.h"

#include <cctype>

#include "tools/monitor/beast.h"
#include <nlohmann/json.hpp>

namespace zrn::fleet {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isAddress(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

PageResponse pageError(int status, const std::string& why) {
  PageResponse r;
  r.status = status;
  r.body = nlohmann::json{{"ok", false}, {"error", why}}.dump();
  return r;
}

bool FleetPage::hostAllowed(const std::string& header, uint16_t port) const {
  std::string host = lower(header), portText = "80";
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return false;
    const std::string after = host.substr(close + 1);
    if (!after.empty() && (after[0] != ':' || after.size() == 1)) return false;
    if (!after.empty()) portText = after.substr(1);
    host = host.substr(1, close - 1);
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    portText = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (portText != std::to_string(port) || host.empty()) return false;
  if (host == "localhost" || isAddress(host)) return true;
  for (const std::string& n : allowed_)
    if (lower(n) == host) return true;
  return false;
}

PageResponse FleetPage::handle(const PageRequest& r) const {
  if (!hostAllowed(r.host, r.port))
    return pageError(403, "Host \"" + r.host + "\" is not this server (name it with --allow-host)");
  if (r.method != "GET" && r.method != "HEAD") return pageError(405, "the fleet page is read-only: only GET and HEAD");
  if (r.hasBody) return pageError(400, "a GET takes no body");
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path == "/api/fleet") {
    PageResponse out;
    out.body = snapshot_();
    return out;
  }
  if (path == "/") path = "/index.html";
  for (std::size_t i = 0; i < kFleetAssetCount; ++i) {
    if (path != kFleetAssets[i].path) continue;
    PageResponse out;
    out.contentType = kFleetAssets[i].contentType;
    out.body.assign(reinterpret_cast<const char*>(kFleetAssets[i].data), kFleetAssets[i].size);
    return out;
  }
  return pageError(404, "no " + path + " here");
}

}  // namespace zrn::fleet
