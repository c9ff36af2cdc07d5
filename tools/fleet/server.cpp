/*
 * Accepts TCP connections and answers their HTTP requests from one FleetPage, on a single thread
 * that runs the Asio loop. PageServer::start listens, queues the first accept and then starts that
 * thread; from there a Session reads a request, hands it to the page, writes the answer and reads
 * again while the connection is kept alive. Sessions share Impl's connection count and port.
 * stop() ends the loop and joins the thread before it closes the acceptor, so two threads do not
 * touch the acceptor at once.
 */
#include "tools/fleet/server.h"

#include <atomic>
#include <optional>

#include "platform/platform.h"
#include "tools/fleet/page.h"
#include "tools/monitor/http_server.h"

namespace zrn::fleet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr int kMaxConnections = 64;
constexpr auto kIdleTimeout = std::chrono::seconds(30);
}  // namespace

struct PageServer::Impl {
  const FleetPage& page;
  // Declared before io, hence destroyed after it: sessions still held by pending handlers die with
  // io, and their destructors lower this count.
  std::atomic<int> connections{0};
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  uint16_t port = 0;
  platform::Thread thread;
  bool running = false;

  explicit Impl(const FleetPage& p) : page(p) {}
  void accept();
  static void run(void* self) { static_cast<Impl*>(self)->io.run(); }
};

namespace {

// Kept alive by the shared_ptr its pending handler captures: once close() runs and no new read or
// write is queued, the last reference goes and the destructor gives the connection's place back.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, PageServer::Impl& server) : stream_(std::move(s)), server_(server) { server_.connections += 1; }
  ~Session() { server_.connections -= 1; }

  void read() {
    // A Beast parser handles one message, so each request gets a new one; buffer_ stays, since it
    // may already hold bytes of the next request.
    parser_.emplace();
    parser_->header_limit(8192);
    parser_->body_limit(1024);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit || ec == http::error::header_limit)
        return self->send(pageError(413, "request too large"), false, false);
      if (ec) return self->close();
      const auto& req = self->parser_->get();
      PageRequest r;
      r.method = std::string(req.method_string());
      r.target = std::string(req.target());
      if (auto it = req.find(http::field::host); it != req.end()) r.host = std::string(it->value());
      r.port = self->server_.port;
      r.hasBody = !req.body().empty();
      self->send(self->server_.page.handle(r), req.keep_alive(), req.method() == http::verb::head);
    });
  }

  void send(const PageResponse& r, bool keepAlive, bool head) {
    // async_write takes the message by reference, so its handler holds res until the write ends.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), 11);
    res->set(http::field::content_type, r.contentType);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Content-Security-Policy", "default-src 'self'; connect-src 'self'; img-src 'self' data:");
    res->body() = r.body;
    res->keep_alive(keepAlive);
    res->prepare_payload();
    // Cleared after prepare_payload has set Content-Length, so a HEAD answer states the size
    // without carrying the body.
    if (head) res->body().clear();
    stream_.expires_after(kIdleTimeout);
    http::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
      if (ec || !keepAlive) return self->close();
      self->read();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

 private:
  beast::tcp_stream stream_;
  PageServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void PageServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (ec && (ec == asio::error::operation_aborted || !acceptor.is_open())) return;
    if (!ec) {
      auto session = std::make_shared<Session>(std::move(s), *this);
      // The new session has already counted itself: the 64th connection is served, the 65th gets a
      // 503 and is closed.
      if (connections > kMaxConnections)
        session->send(pageError(503, "too many connections"), false, false);
      else
        session->read();
    }
    accept();
  });
}

PageServer::PageServer(const FleetPage& page) : impl_(std::make_unique<Impl>(page)) {}
PageServer::~PageServer() { stop(); }

bool PageServer::start(const std::string& address, uint16_t port, std::string* error) {
  if (!monitor::listenOn(impl_->acceptor, address, port, error)) return false;
  beast::error_code ec;
  impl_->port = impl_->acceptor.local_endpoint(ec).port();
  impl_->accept();
  int code = 0;
  if (!platform::threadCreate(&impl_->thread, &Impl::run, impl_.get(), &code))
    return *error = "cannot start the server's thread (" + std::to_string(code) + ")", false;
  impl_->running = true;
  return true;
}

uint16_t PageServer::port() const { return impl_->port; }

void PageServer::stop() {
  // Without a running thread there is nothing to join, so a second stop(), such as the
  // destructor's, returns here.
  if (!impl_ || !impl_->running) return;
  impl_->io.stop();
  platform::threadJoin(&impl_->thread);
  impl_->running = false;
  beast::error_code ec;
  impl_->acceptor.close(ec);
}

}  // namespace zrn::fleet
