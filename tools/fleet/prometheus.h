// A small client of Prometheus's HTTP query API (/api/v1/query, query_range, alerts):
// plain HTTP, one request at a time, every step bounded by a timeout.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace zrn::fleet {

struct PrometheusUrl {
  std::string host;  // a name or an IPv4/IPv6 address (without brackets)
  std::string port = "9090";
  std::string prefix;  // a path Prometheus is served under ("" or "/prom"), no slash at its end
  std::string text() const;
};

// "http://HOST[:PORT][/PREFIX]" (a trailing slash is allowed). False with a reason.
bool parsePrometheusUrl(const std::string& text, PrometheusUrl* out, std::string* error);

class Prometheus {
 public:
  Prometheus(PrometheusUrl url, int timeoutMs) : url_(std::move(url)), timeoutMs_(timeoutMs) {}
  // The "data" member of a successful answer; false with a reason (no answer, an HTTP
  // error, Prometheus's own error text).
  bool query(const std::string& promql, nlohmann::json* data, std::string* error) const;
  bool queryRange(const std::string& promql, double start, double end, double step, nlohmann::json* data,
                  std::string* error) const;
  bool alerts(nlohmann::json* data, std::string* error) const;
  const PrometheusUrl& url() const { return url_; }

 private:
  bool get(const std::string& pathAndQuery, nlohmann::json* data, std::string* error) const;

  PrometheusUrl url_;
  int timeoutMs_;
};

// Percent-encodes everything but the unreserved characters of a URL.
std::string urlEncode(const std::string& s);

}  // namespace zrn::fleet
