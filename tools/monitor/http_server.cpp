#include "tools/monitor/http_server.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include "tools/monitor/beast.h"

#include "platform/platform.h"
#include "tools/monitor/dashboard.h"

namespace zrn::monitor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr int kMaxConnections = 64;
constexpr auto kStreamPeriod = std::chrono::milliseconds(33);
constexpr auto kIdleTimeout = std::chrono::seconds(30);

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

}  // namespace

namespace {

class DashboardHandler : public HttpHandler {
 public:
  explicit DashboardHandler(Dashboard& d) : d_(d) {}
  HttpResponse handle(const HttpRequest& r) override { return d_.handle(r); }
  bool openStream(const HttpRequest& r, StreamCursor* c) override { return d_.openStream(r, c); }
  std::string nextEvent(StreamCursor* c) override { return d_.nextEvent(c); }

 private:
  Dashboard& d_;
};

}  // namespace

struct HttpServer::Impl {
  std::unique_ptr<DashboardHandler> own;  // when made for a dashboard
  HttpHandler& dashboard;
  std::atomic<int> connections{0};  // outlives io, whose end destroys the sessions
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  platform::Thread thread;
  bool running = false;

  explicit Impl(Dashboard& d) : own(std::make_unique<DashboardHandler>(d)), dashboard(*own) {}
  explicit Impl(HttpHandler& h) : dashboard(h) {}
  void accept();
  static void run(void* self) { static_cast<Impl*>(self)->io.run(); }
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, HttpServer::Impl& server) : stream_(std::move(s)), server_(server), timer_(stream_.get_executor()) {
    server_.connections += 1;
  }
  ~Session() { server_.connections -= 1; }

  void start() { read(); }

  // Refuses a connection over the limit with a short answer.
  void refuse() {
    const HttpResponse r = errorResponse(503, "too many connections");
    send(r, false);
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxBody);
    parser_->header_limit(8192);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::body_limit) return send(errorResponse(413, "body over " + std::to_string(kMaxBody) + " bytes"), false);
    if (ec == http::error::header_limit) return send(errorResponse(400, "headers too long"), false);
    if (ec) return close();
    const auto& req = parser_->get();
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.body = req.body();
    if (auto it = req.find("X-Token"); it != req.end()) r.token = std::string(it->value());
    if (auto it = req.find(http::field::content_type); it != req.end()) r.contentType = std::string(it->value());
    HttpResponse out = server_.dashboard.handle(r);
    if (out.stream && server_.dashboard.openStream(r, &cursor_)) return startStream();
    if (req.method() == http::verb::head) out.body.clear();
    send(out, req.keep_alive());
  }

  void send(const HttpResponse& r, bool keepAlive) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), 11);
    res->set(http::field::content_type, r.contentType);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    if (!r.disposition.empty()) res->set(http::field::content_disposition, r.disposition);
    res->reason(reasonOf(r.status));
    res->body() = r.body;
    res->keep_alive(keepAlive);
    res->prepare_payload();
    stream_.expires_after(kIdleTimeout);
    http::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
      if (ec || !keepAlive) return self->close();
      self->read();
    });
  }

  void startStream() {
    out_ = std::make_shared<std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
        ": frames of every cycle\n\n");
    writeEvent();
  }

  void writeEvent() {
    stream_.expires_never();
    asio::async_write(stream_.socket(), asio::buffer(*out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->wait();
    });
  }

  void wait() {
    timer_.expires_after(kStreamPeriod);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->close();
      std::string e = self->server_.dashboard.nextEvent(&self->cursor_);
      if (e.empty()) e = ": idle\n\n";  // keeps the connection's failure visible
      self->out_ = std::make_shared<std::string>(std::move(e));
      self->writeEvent();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  HttpServer::Impl& server_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  StreamCursor cursor_;
  std::shared_ptr<std::string> out_;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    } else {
      auto session = std::make_shared<Session>(std::move(s), *this);
      if (connections > kMaxConnections)
        session->refuse();
      else
        session->start();
    }
    accept();
  });
}

HttpServer::HttpServer(Dashboard& dashboard) : impl_(std::make_unique<Impl>(dashboard)) {}
HttpServer::HttpServer(HttpHandler& handler) : impl_(std::make_unique<Impl>(handler)) {}
HttpServer::~HttpServer() { stop(); }

bool listenOn(tcp::acceptor& acceptor, const std::string& address, uint16_t port, std::string* error) {
  beast::error_code ec;
  const auto addr = asio::ip::make_address(address, ec);
  if (ec) return *error = "bad address " + address, false;
  const tcp::endpoint ep(addr, port);
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message(), false;
  return true;
}

bool HttpServer::start(const std::string& address, uint16_t port, std::string* error) {
  if (!listenOn(impl_->acceptor, address, port, error)) return false;
  impl_->accept();
  int code = 0;
  if (!platform::threadCreate(&impl_->thread, &Impl::run, impl_.get(), &code))
    return *error = "cannot start the server's thread (" + std::to_string(code) + ")", false;
  impl_->running = true;
  return true;
}

uint16_t HttpServer::port() const {
  beast::error_code ec;
  const auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::stop() {
  if (!impl_ || !impl_->running) return;
  impl_->io.stop();
  platform::threadJoin(&impl_->thread);
  impl_->running = false;
  beast::error_code ec;
  impl_->acceptor.close(ec);
}

bool parseListenAddress(const std::string& text, std::string* address, uint16_t* port) {
  const std::size_t colon = text.rfind(':');
  std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  const std::string p = colon == std::string::npos ? text : text.substr(colon + 1);
  if (p.empty() || host.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  const long v = std::strtol(p.c_str(), nullptr, 10);
  if (v > 65535) return false;
  if (host == "localhost") host = "127.0.0.1";
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  if (ec) return false;
  *address = host;
  *port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace zrn::monitor
