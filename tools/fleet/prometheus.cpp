/*
 * Turns a PromQL query into one HTTP GET and hands back the "data" part of the JSON answer.
 * parsePrometheusUrl checks the address once, and the three public calls build a path for get,
 * which opens a connection of its own each time, so calls share nothing but the address and the
 * timeout. Failures come back as false with a reason that names the server.
 */
#include "tools/fleet/prometheus.h"

#include <chrono>
#include <cstdio>

#include "tools/monitor/beast.h"

namespace zrn::fleet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxAnswer = 32u << 20;  // a whole fleet's hour of a few series

// Also checks the port's range. The limit of five characters keeps stol from overflowing: "99999"
// gets that far and then fails against 65535.
bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return std::stol(s) >= 1 && std::stol(s) <= 65535;
}

// Fixed notation, so a time in seconds is not shortened to an exponent: 1700000000 becomes
// "1700000000.000".
std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

}  // namespace

std::string PrometheusUrl::text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + port + prefix;
}

// Works on a local copy and assigns *out at the end, so a refused URL leaves it untouched. The
// returns use the comma operator: they set the error, then yield false.
bool parsePrometheusUrl(const std::string& text, PrometheusUrl* out, std::string* error) {
  const std::string scheme = "http://";
  if (text.compare(0, 8, "https://") == 0)
    return *error = "https is not supported: give Prometheus's plain http:// address", false;
  if (text.compare(0, scheme.size(), scheme) != 0)
    return *error = "the Prometheus URL must start with http:// (like http://127.0.0.1:9090)", false;
  std::string rest = text.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  while (!path.empty() && path.back() == '/') path.pop_back();
  // The path goes into the request as it stands, so characters that would need encoding are
  // refused.
  for (char c : path)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' || c == '.'))
      return *error = "the Prometheus URL's path may hold only letters, digits and / - _ .", false;
  PrometheusUrl u;
  u.prefix = path;
  if (authority.find('@') != std::string::npos) return *error = "the Prometheus URL must not hold a user or password", false;
  // The brackets separate an IPv6 address's own colons from the one before the port. For
  // "[::1]:9090" close is 4, so the host is the 3 characters "::1".
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return *error = "unclosed [ in the Prometheus URL", false;
    u.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return *error = "bad port in the Prometheus URL", false;
      u.port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    u.host = authority.substr(0, colon);
    // Without a colon the port keeps its default. A colon with nothing after it gives an empty
    // port, which allDigits refuses.
    if (colon != std::string::npos) u.port = authority.substr(colon + 1);
  }
  if (u.host.empty()) return *error = "no host in the Prometheus URL", false;
  if (!allDigits(u.port)) return *error = "bad port in the Prometheus URL: " + u.port, false;
  *out = u;
  return true;
}

std::string urlEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would be invalid for isalnum and would index before the hex
  // table. '{' is 0x7B: the high half gives '7' and the low half 11 gives 'B', so "%7B".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// *data is written on success alone; on failure it keeps its old value.
bool Prometheus::get(const std::string& pathAndQuery, json* data, std::string* error) const {
  const std::string where = "Prometheus at " + url_.text();
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    const auto timeout = std::chrono::milliseconds(timeoutMs_);
    tcp::resolver resolver(io);
    beast::error_code ec;
    const auto endpoints = resolver.resolve(url_.host, url_.port, ec);
    if (ec) return *error = where + ": cannot resolve " + url_.host + ": " + ec.message(), false;
    stream.expires_after(timeout);
    stream.connect(endpoints, ec);
    if (ec) return *error = where + " does not answer: " + ec.message(), false;
    // The prefix comes before the API path: "/prom" gives "/prom/api/v1/query?...". 11 is Beast's
    // number for HTTP/1.1.
    http::request<http::empty_body> req(http::verb::get, url_.prefix + pathAndQuery, 11);
    req.set(http::field::host, url_.host + ":" + url_.port);
    req.set(http::field::accept, "application/json");
    stream.expires_after(timeout);
    http::write(stream, req, ec);
    if (ec) return *error = where + " does not answer: " + ec.message(), false;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A body over the limit fails the read with an error instead of filling memory.
    parser.body_limit(kMaxAnswer);
    stream.expires_after(timeout);
    http::read(stream, buffer, parser, ec);
    if (ec) return *error = where + " gave no full answer: " + ec.message(), false;
    // The answer is already complete, so the result of closing is ignored.
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    const auto& res = parser.get();
    // With exceptions off, bad JSON gives a discarded value, tested next.
    json j = json::parse(res.body(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
      return *error = where + " answered HTTP " + std::to_string(res.result_int()) + " without JSON: is it Prometheus?", false;
    // The body's status decides, not the HTTP code, since Prometheus explains a refused query in
    // JSON too.
    if (j.value("status", "") != "success")
      return *error = where + ": " + j.value("errorType", "error") + ": " + j.value("error", "(no reason given)"), false;
    *data = j.value("data", json());
    return true;
  } catch (const std::exception& e) {
    // Also catches the JSON library's exception when a member has an unexpected type, such as a
    // numeric "status".
    return *error = where + ": " + e.what(), false;
  }
}

bool Prometheus::query(const std::string& promql, json* data, std::string* error) const {
  // Sends no time, so Prometheus evaluates the query at its own current time.
  return get("/api/v1/query?query=" + urlEncode(promql), data, error);
}

bool Prometheus::queryRange(const std::string& promql, double start, double end, double step, json* data,
                            std::string* error) const {
  return get("/api/v1/query_range?query=" + urlEncode(promql) + "&start=" + number(start) + "&end=" + number(end) +
                 "&step=" + number(step),
             data, error);
}

bool Prometheus::alerts(json* data, std::string* error) const { return get("/api/v1/alerts", data, error); }

}  // namespace zrn::fleet
