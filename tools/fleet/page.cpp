/*
 * Answers a request from the summary callback or from the table of built-in files, after refusing
 * other methods and any body. It keeps no state between requests.
 */
#include "tools/fleet/page.h"

namespace zrn::fleet {

monitor::HttpResponse FleetPage::handle(const monitor::HttpRequest& r) {
  if (r.method != "GET" && r.method != "HEAD")
    return monitor::errorResponse(405, "the fleet page is read-only: only GET and HEAD");
  if (!r.body.empty()) return monitor::errorResponse(400, "a GET takes no body");
  // Drops the query string; without a '?' find gives npos and the whole target stays.
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path == "/api/fleet") {
    monitor::HttpResponse out;
    // Called per request, so the body is the newest snapshot.
    out.body = snapshot_();
    return out;
  }
  if (path == "/") path = "/index.html";
  for (std::size_t i = 0; i < kFleetAssetCount; ++i) {
    if (path != kFleetAssets[i].path) continue;
    monitor::HttpResponse out;
    out.contentType = kFleetAssets[i].contentType;
    out.body.assign(reinterpret_cast<const char*>(kFleetAssets[i].data), kFleetAssets[i].size);
    return out;
  }
  return monitor::errorResponse(404, "no " + path + " here");
}

}  // namespace zrn::fleet
