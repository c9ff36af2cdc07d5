/*
 * Serves a handler's pages and event streams over HTTP with Boost.Beast, from one thread that runs
 * an io_context. Each accepted socket becomes a Session, which reads a request, ranks the client
 * by its token, checks Host, Origin and token, and then asks the handler for a plain answer or a
 * stream. The sessions share one Impl and its list without a lock because they run on that thread
 * alone; the figures are atomic so that other threads can read them. Names must be allowed before
 * start(), and stop() joins the thread before anything is torn down.
 */
#include "tools/monitor/http_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>
#include "tools/monitor/beast.h"

#include "platform/platform.h"
#include "tools/monitor/dashboard.h"

namespace zrn::monitor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The pause is counted from the end of one write to the next event, so a stream carries at most
// about 30 events a second and a slow client gets fewer.
constexpr auto kStreamPeriod = std::chrono::milliseconds(33);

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

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "name", "name:port", "[v6]" or "[v6]:port" into the name (lower case, no brackets) and
// the port (0 when not given). False when malformed.
bool splitHost(const std::string& text, std::string* name, unsigned* port) {
  // "[::1]:8080" has its bracket closed at 4, which leaves ":8080" for the port and "::1" for the
  // host. The outputs count only when the result is true: the port may already be written when the
  // range check fails.
  std::string host = text, p;
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return false;
    p = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!p.empty() && p[0] != ':') return false;
    if (!p.empty()) p = p.substr(1);
  } else {
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos) {
      // A second colon without brackets is a bare IPv6 address, where the port could not be told
      // from the last group.
      if (host.find(':', colon + 1) != std::string::npos) return false;
      p = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
  }
  // Five digits at most keep the conversion below from overflowing; 99999 still gets through here
  // and is refused by the range check.
  if (host.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  *port = p.empty() ? 0 : static_cast<unsigned>(std::strtoul(p.c_str(), nullptr, 10));
  if (*port > 65535) return false;
  if (host.back() == '.') host.pop_back();  // the root's dot names the same host
  *name = lower(host);
  return true;
}

// A server copies this list when it is constructed, so a name added later reaches only servers
// made after it.
std::vector<std::string>& processHostNames() {
  static std::vector<std::string> names;
  return names;
}

// The token a request gives: its X-Token header, or ?token= (a link or an event stream
// cannot send a header).
std::string tokenOf(const http::request<http::string_body>& req) {
  // The header wins over the query whenever it is present, even with an empty value.
  if (auto it = req.find("X-Token"); it != req.end()) return std::string(it->value());
  const std::string target(req.target());
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  // Compares only at the start of a parameter, so "mytoken=" does not match. In "/x?a=1&token=ab"
  // the second round begins at 7, ends at 15 and returns the two characters from 13. The value is
  // taken as it stands, without percent-decoding.
  for (std::size_t at = q + 1; at < target.size();) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    if (target.compare(at, 6, "token=") == 0) return target.substr(at + 6, end - at - 6);
    at = end + 1;
  }
  return {};
}

}  // namespace

namespace {

// Lets the server talk to a Dashboard through the same interface as any other handler. It holds a
// reference, so the dashboard must outlive the server.
class DashboardHandler : public HttpHandler {
 public:
  explicit DashboardHandler(Dashboard& d) : d_(d) {}
  HttpResponse handle(const HttpRequest& r) override { return d_.handle(r); }
  bool openStream(const HttpRequest& r, StreamCursor* c) override { return d_.openStream(r, c); }
  std::string nextEvent(StreamCursor* c) override { return d_.nextEvent(c); }
  const std::string& token() const override { return d_.token(); }

 private:
  Dashboard& d_;
};

}  // namespace

void allowHostName(const std::string& name) { processHostNames().push_back(lower(name)); }

class Session;

struct HttpServer::Impl {
  // Declared before the reference below, which is bound to *own and so needs it constructed first.
  std::unique_ptr<DashboardHandler> own;  // when made for a dashboard
  HttpHandler& dashboard;
  HttpLimits limits;
  std::vector<std::string> hostNames;
  // Before io: they outlive it, whose end destroys the sessions that leave them.
  std::vector<Session*> sessions;  // the server's thread only
  // Counts Session objects, including closed ones whose last callback has not run yet; the limits
  // in admit() and count() leave those out.
  std::atomic<int> connections{0};
  std::atomic<uint64_t> acceptErrors{0}, refused{0}, evicted{0};
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptTimer{io};
  platform::Thread thread;
  bool running = false;

  Impl(Dashboard& d, HttpLimits l) : own(std::make_unique<DashboardHandler>(d)), dashboard(*own), limits(l) {}
  Impl(HttpHandler& h, HttpLimits l) : dashboard(h), limits(l) {}
  void accept();
  void admit(tcp::socket s);
  // The connection to close to make room: the slowest stream without the token, else
  // the longest idle connection without it, else (pending too) the oldest one that has
  // not sent a request yet. nullptr: none may go.
  Session* victim(const Session* except, bool pendingToo) const;
  int count(int kind) const;
  // Entry point for the platform thread, with the Impl as its argument. It returns once stop()
  // stops the io_context.
  static void run(void* self) { static_cast<Impl*>(self)->io.run(); }
};

namespace {

// A session starts as kPending and becomes kPublic or kTrusted with its first complete request.
// kPublic may rise to kTrusted later, but kTrusted does not fall back. kRefused marks one being
// turned away, which victim() never picks.
enum Kind { kPending, kPublic, kTrusted, kRefused };

}  // namespace

// One connection. The callback of each pending operation holds a shared_ptr to the session, so it
// lives as long as something is outstanding and leaves the server's list in its destructor. Read
// and write follow one another, so no two of them overlap.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, HttpServer::Impl& server)
      : stream_(std::move(s)), server_(server), timer_(stream_.get_executor()), since_(Clock::now()) {
    server_.connections += 1;
    server_.sessions.push_back(this);
  }
  ~Session() {
    auto& all = server_.sessions;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    server_.connections -= 1;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() { read(); }

  // Refuses a connection over the limit with a short answer.
  void refuse(const std::string& why) {
    server_.refused += 1;
    // Set before the answer goes out, so that the session no longer counts as pending or public
    // while its write finishes.
    kind_ = kRefused;
    send(errorResponse(503, why), false);
  }

  void close() {
    // Set first, because a callback that has already completed successfully may still be queued
    // and must see that the session is over. Closing only cancels: the callbacks run later from
    // the io_context, so the session list does not change under a caller that is using it. Calling
    // this twice does no harm, as the errors are ignored.
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    // A stream between two events has no socket operation pending, only this timer; cancelling it
    // lets the last reference go.
    timer_.cancel();
  }

  int kind() const { return kind_; }
  bool streaming() const { return streaming_; }
  // Waiting for a further request, or in the middle of receiving it. A connection still on its
  // first request is left out because victim() weighs it separately.
  bool idle() const { return reading_ && kind_ != kPending; }
  Clock::time_point since() const { return since_; }
  // When it last took what it was sent (a stream), or last asked (any other).
  Clock::time_point progress() const { return progress_; }
  bool closed() const { return closed_; }

 private:
  void read() {
    // A Beast parser serves one message, so each request gets a new one. The buffer is kept, since
    // it may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->body_limit(kMaxBody);
    parser_->header_limit(8192);
    reading_ = true;
    // The deadline covers the whole request, so a client that sends a byte now and then does not
    // extend it.
    stream_.expires_after(kind_ == kPending ? server_.limits.requestTimeout : server_.limits.keepAliveTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  // The request's Host names this server: its address, localhost or an allowed name.
  bool hostAllowed(const std::string& name) const {
    beast::error_code ec;
    // The local end of this connection is the address the client actually reached, which matters
    // when the server listens on all interfaces. The name must already be in lower case and
    // without brackets, as splitHost() leaves it.
    const auto local = stream_.socket().local_endpoint(ec);
    if (name == "localhost" || (!ec && name == lower(local.address().to_string()))) return true;
    for (const std::string& n : server_.hostNames)
      if (name == n) return true;
    return false;
  }

  // An Origin of this very server: http, an allowed host, this port.
  bool sameOrigin(const std::string& origin) const {
    const std::string prefix = "http://";
    // An Origin of "null" or one with https fails here.
    if (lower(origin.substr(0, prefix.size())) != prefix) return false;
    std::string name;
    unsigned port = 0;
    if (!splitHost(origin.substr(prefix.size()), &name, &port) || !hostAllowed(name)) return false;
    beast::error_code ec;
    const auto local = stream_.socket().local_endpoint(ec);
    // An origin without a port means 80, the default for http.
    return !ec && (port == 0 ? 80u : port) == local.port();
  }

  // Who asks, before anything is done: empty when the request may go on.
  std::optional<HttpResponse> check(const http::request<http::string_body>& req, const HttpRequest& r,
                                    bool trusted) const {
    // The Host check applies to every request, so a page reached under a foreign name stops here
    // even when it only reads. Requests that neither change nor export anything then pass without
    // a token; the others need a matching Origin, if one is sent, and the right token.
    std::string name;
    unsigned port = 0;
    const auto host = req.find(http::field::host);
    if (host == req.end()) return errorResponse(400, "no Host header");
    if (!splitHost(std::string(host->value()), &name, &port) || !hostAllowed(name))
      return errorResponse(403, "Host " + std::string(host->value()) +
                                    " is not this dashboard's (zrntelvo-monitor --allow-host NAME allows a name)");
    if (!changesOrExports(r)) return std::nullopt;
    // Clients other than browsers usually send no Origin, so its absence is accepted and the token
    // decides.
    if (auto o = req.find(http::field::origin); o != req.end() && !sameOrigin(std::string(o->value())))
      return errorResponse(403, "a page of another origin (" + std::string(o->value()) + ") may not do this");
    if (r.token.empty()) return errorResponse(401, "missing token: open the URL the monitor printed");
    if (!trusted) return errorResponse(403, "bad token");
    return std::nullopt;
  }

  void onRead(beast::error_code ec) {
    reading_ = false;
    // The two limit errors still get an answer, but the connection ends after it because the rest
    // of the request was not read. Any other error, a timeout or close() included, just ends the
    // session.
    if (ec == http::error::body_limit) return send(errorResponse(413, "body over " + std::to_string(kMaxBody) + " bytes"), false);
    if (ec == http::error::header_limit) return send(errorResponse(400, "headers too long"), false);
    if (ec) return close();
    progress_ = Clock::now();
    const auto& req = parser_->get();
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.body = req.body();
    r.token = tokenOf(req);
    if (auto it = req.find(http::field::content_type); it != req.end()) r.contentType = std::string(it->value());
    const bool trusted = !r.token.empty() && sameToken(r.token, server_.dashboard.token());
    bool keepAlive = req.keep_alive();
    // The kind belongs to the connection and decides only who may be displaced. Permission is
    // judged from this request's own token, so a later request without it cannot make changes on a
    // kTrusted connection.
    if (kind_ == kPending || (kind_ == kPublic && trusted)) kind_ = trusted ? kTrusted : kPublic;
    if (auto refusal = check(req, r, trusted)) return send(*refusal, false);
    // Runs on the server's thread, so a slow handler holds up every connection.
    HttpResponse out = server_.dashboard.handle(r);
    const bool head = req.method() == http::verb::head;
    // This session is already in the count. With 10 connections and 2 token slots, for example,
    // the ninth public one gets here.
    if (kind_ == kPublic && server_.count(kPublic) > server_.limits.maxConnections - server_.limits.tokenSlots) {
      // The share kept for the token is not this client's: a stream takes the place of the
      // slowest one without the token, a plain answer ends its connection.
      keepAlive = false;
      if (out.stream && !head) {
        // Without another public stream an idle public connection goes instead. Pending ones are
        // spared, as they may still turn out to carry the token.
        Session* v = server_.victim(this, false);
        if (!v) return refuse("all connections without the token are taken: open the URL with the token");
        server_.evicted += 1;
        v->close();
      }
    }
    // If the handler opens no stream, its answer is sent as a plain one.
    if (out.stream && !head && server_.dashboard.openStream(r, &cursor_)) return startStream();
    if (head) out.body.clear();  // HEAD: the headers alone, a stream's included
    send(out, keepAlive);
  }

  void send(const HttpResponse& r, bool keepAlive) {
    // Shared with the callback because async_write only refers to the message, which must stay
    // alive until the write ends.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), 11);
    res->set(http::field::content_type, r.contentType);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    if (!r.disposition.empty()) res->set(http::field::content_disposition, r.disposition);
    res->reason(reasonOf(r.status));
    res->body() = r.body;
    res->keep_alive(keepAlive);
    // Works out the Content-Length, so it has to come after the body is set.
    res->prepare_payload();
    stream_.expires_after(server_.limits.keepAliveTimeout);
    http::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
      // The next read starts only after the answer has gone, which keeps answers in the order of
      // the requests.
      if (ec || !keepAlive || self->closed_) return self->close();
      self->read();
    });
  }

  void startStream() {
    streaming_ = true;
    beast::error_code ec;
    // A small buffer: a client that takes nothing shows it soon, its stream ends.
    stream_.socket().set_option(asio::socket_base::send_buffer_size(server_.limits.streamSendBuffer), ec);
    // Written by hand because the body has no length: the stream ends when the connection does.
    // The line that starts with a colon is an event-stream comment, which clients ignore.
    out_ = std::make_shared<std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
        ": frames of every cycle\n\n");
    writeEvent();
  }

  void writeEvent() {
    // Renewed for each event. A client that stops reading lets the write run into this deadline,
    // which closes the session and frees its place.
    stream_.expires_after(server_.limits.streamStall);
    asio::async_write(stream_, asio::buffer(*out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->closed_) return self->close();
      self->progress_ = Clock::now();
      self->wait();
    });
  }

  void wait() {
    // Streaming alternates between this wait and writeEvent(). The next event is fetched only
    // after the previous one was written and the pause is over, so nothing queues up for a slow
    // client.
    timer_.expires_after(kStreamPeriod);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return self->close();
      std::string e = self->server_.dashboard.nextEvent(&self->cursor_);
      if (e.empty()) e = ": idle\n\n";  // keeps the connection's failure visible
      self->out_ = std::make_shared<std::string>(std::move(e));
      self->writeEvent();
    });
  }

  beast::tcp_stream stream_;
  HttpServer::Impl& server_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  StreamCursor cursor_;
  // The event being written; it must stay unchanged until its write completes.
  std::shared_ptr<std::string> out_;
  int kind_ = kPending;
  bool streaming_ = false, reading_ = false, closed_ = false;
  // progress_ starts out equal to since_, which works because since_ is declared, and so
  // initialised, first.
  Clock::time_point since_, progress_ = since_;
};

int HttpServer::Impl::count(int kind) const {
  int n = 0;
  for (const Session* s : sessions) n += !s->closed() && s->kind() == kind;
  return n;
}

Session* HttpServer::Impl::victim(const Session* except, bool pendingToo) const {
  // Trusted and refused sessions match no branch, nor does a public one whose plain answer is
  // still being written, so none of these is cut off.
  Session *stream = nullptr, *idle = nullptr, *pending = nullptr;
  for (Session* s : sessions) {
    if (s == except || s->closed()) continue;
    if (s->kind() == kPublic && s->streaming()) {
      if (!stream || s->progress() < stream->progress()) stream = s;
    } else if (s->kind() == kPublic && s->idle()) {
      if (!idle || s->progress() < idle->progress()) idle = s;
    } else if (s->kind() == kPending) {
      if (!pending || s->since() < pending->since()) pending = s;
    }
  }
  if (stream) return stream;
  if (idle) return idle;
  return pendingToo ? pending : nullptr;
}

void HttpServer::Impl::admit(tcp::socket s) {
  // Many connections that send nothing: the oldest of them goes.
  Session* oldest = nullptr;
  // The new connection is not in the list yet. With a limit of 4 and four pending, the oldest
  // closes and the newcomer becomes the fourth, so closing one per arrival is enough.
  int pending = 0;
  for (Session* x : sessions)
    if (!x->closed() && x->kind() == kPending) {
      ++pending;
      if (!oldest || x->since() < oldest->since()) oldest = x;
    }
  if (oldest && pending >= limits.maxPending) evicted += 1, oldest->close();
  // The constructor enters the session in the list, so the count below includes it.
  auto session = std::make_shared<Session>(std::move(s), *this);
  int open = 0;
  for (const Session* x : sessions) open += !x->closed();
  if (open > limits.maxConnections) {
    Session* v = victim(session.get(), true);
    // Here the others are trusted, refused or busy with an answer. The refusal's own write keeps
    // the session alive after this function returns.
    if (!v) return session->refuse("too many connections");
    evicted += 1;
    v->close();
  }
  session->start();
}

void HttpServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
    // A closed acceptor ends the chain; otherwise each accept starts the next one, at once or
    // after the retry delay.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of file handles, say: the waiting connection stays queued and the next accept
      // would fail at once. Try again a little later instead of spinning.
      acceptErrors += 1;
      acceptTimer.expires_after(limits.acceptRetry);
      acceptTimer.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(s));
    accept();
  });
}

HttpServer::HttpServer(Dashboard& dashboard, HttpLimits limits) : impl_(std::make_unique<Impl>(dashboard, limits)) {
  impl_->hostNames = processHostNames();
}
HttpServer::HttpServer(HttpHandler& handler, HttpLimits limits) : impl_(std::make_unique<Impl>(handler, limits)) {
  impl_->hostNames = processHostNames();
}
// The thread uses impl_, so it must be joined before impl_ is destroyed.
HttpServer::~HttpServer() { stop(); }

// Call it before start(): the server's thread reads this list without a lock.
void HttpServer::allowHost(const std::string& name) { impl_->hostNames.push_back(lower(name)); }

bool HttpServer::start(const std::string& address, uint16_t port, std::string* error) {
  beast::error_code ec;
  const auto addr = asio::ip::make_address(address, ec);
  // The comma expression fills in the message and then returns false, so error must not be null.
  if (ec) return *error = "bad address " + address, false;
  // The address listened on is this server's name, also when a client reaches it otherwise.
  if (!addr.is_unspecified()) impl_->hostNames.push_back(lower(addr.to_string()));
  const tcp::endpoint ep(addr, port);
  impl_->acceptor.open(ep.protocol(), ec);
  // Lets a restarted monitor bind its port while old connections are still winding down.
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message(), false;
  // Queued before the thread starts, because run() returns at once when the io_context has no
  // work.
  impl_->accept();
  int code = 0;
  if (!platform::threadCreate(&impl_->thread, &Impl::run, impl_.get(), &code))
    return *error = "cannot start the server's thread (" + std::to_string(code) + ")", false;
  impl_->running = true;
  return true;
}

uint16_t HttpServer::port() const {
  beast::error_code ec;
  // Asks the socket rather than remembering start()'s argument, so after a start with port 0 it
  // gives the port the system chose. The result is 0 when the acceptor is not open.
  const auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

HttpServer::Figures HttpServer::figures() const {
  // Each figure is read atomically, but the four together are not a snapshot of one moment.
  Figures f;
  f.acceptErrors = impl_->acceptErrors;
  f.refused = impl_->refused;
  f.evicted = impl_->evicted;
  f.connections = impl_->connections;
  return f;
}

void HttpServer::stop() {
  if (!impl_ || !impl_->running) return;
  // The order matters: run() has to return and the thread be joined before the acceptor is closed
  // here, since it may not be used from two threads at once. Sessions still open are destroyed
  // later, together with the io_context.
  impl_->io.stop();
  platform::threadJoin(&impl_->thread);
  impl_->running = false;
  beast::error_code ec;
  impl_->acceptor.close(ec);
}

bool parseNumber(const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Refuses text without a number, trailing characters as in "5x", and values out of range. The
  // condition is written as a negation so that NaN, for which every comparison is false, is
  // refused too. On failure *out is left alone.
  if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

bool parseListenAddress(const std::string& text, std::string* address, uint16_t* port) {
  // A bare "8080" keeps the loopback address. "[::1]:80" closes at 4, giving the host "::1" and
  // the port "80".
  std::string host = "127.0.0.1", p = text;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    if (text.find(':', colon + 1) != std::string::npos) return false;  // IPv6 wants its brackets
    host = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  // The port is required and ":80" is refused for its empty host, but port 0 is accepted.
  if (p.empty() || host.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  const long v = std::strtol(p.c_str(), nullptr, 10);
  if (v > 65535) return false;
  // make_address() below takes only numeric addresses, so this one name is translated by hand. The
  // outputs are written only after that last check.
  if (lower(host) == "localhost") host = "127.0.0.1";
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  if (ec) return false;
  *address = host;
  *port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace zrn::monitor
