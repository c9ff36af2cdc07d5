// The dashboard's request handling on arbitrary requests: the input is the method (its
// first byte picks one), then the target, the token and the content type on a line each,
// then the body. Every answer must be one of the statuses the handler gives, with a JSON
// body for the API, and a request without the right token must reach nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cycle_trace.h"
#include "tools/monitor/dashboard.h"

namespace zrn::monitor {

const unsigned char kPage[] = "<html></html>";
// sizeof counts the literal's terminating zero, so one is taken off: the array holds 14 bytes and
// the page served is 13.
const Asset kDashboardAssets[] = {{"/index.html", "text/html", kPage, sizeof kPage - 1}};
const std::size_t kDashboardAssetCount = 1;

namespace {

// Stands in for a cabin with four fixed signals. The setters, calibration, stepping and recording
// all go through call(), so its counter tells the target whether a request reached a command.
class Backend : public DashBackend {
 public:
  Backend() {
    signals_ = {{"LAMP1", "M", "BO", "out", "bit", true, false, true, false, false, 0, 0},
                {"FAN", "M", "PWM", "out", "counts", true, false, false, true, false, 0, 0},
                {"DISPLAY", "M", "CHAR", "out", "", true, true, false, false, false, 0, 0},
                {"GAS", "M", "AI", "in", "V", false, false, false, false, true, 0.2f, 4.8f}};
    // The trace is built on these addresses. records_ is an array inside the object, so they stay
    // valid as long as the backend does, and trace_, declared last, is destroyed first.
    for (auto& r : records_) pointers_.push_back(&r);
    trace_ = std::make_unique<CycleTrace>(pointers_, 16);
    for (int i = 0; i < 20; ++i) trace_->capture(i);
  }
  bool readOnly() const override { return false; }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  nlohmann::json modulesInfo() const override { return nlohmann::json::array(); }
  nlohmann::json state() override { return nlohmann::json::object(); }
  const CycleTrace* trace() const override { return trace_.get(); }
  std::string setNumber(int, double) override { return call(); }
  std::string setText(int, const std::string&) override { return call(); }
  std::string calibrate(int, const std::string&) override { return call(); }
  std::string stepThrough(bool) override { return call(); }
  std::string record(bool) override { return call(); }
  bool captureFile(std::string*) override { return false; }
  std::string call() {
    ++calls;
    return {};
  }
  int calls = 0;

 private:
  std::vector<SignalInfo> signals_;
  SignalRecord records_[4];
  std::vector<SignalRecord*> pointers_;
  std::unique_ptr<CycleTrace> trace_;
};

// Takes the bytes up to the next line feed and moves p past it. Without one it takes all that is
// left, and at the end it returns an empty string, so a short input just leaves the later fields
// empty: "/a\nsecret" after the method byte gives target "/a", token "secret", no content type and
// no body.
std::string line(const uint8_t*& p, const uint8_t* end) {
  std::string s;
  while (p < end && *p != '\n') s += static_cast<char>(*p++);
  if (p < end) ++p;
  return s;
}

}  // namespace
}  // namespace zrn::monitor

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zrn::monitor;
  if (size == 0) return 0;
  static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT"};
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  HttpRequest r;
  // The remainder maps every byte value to a method: 5 gives index 1, POST.
  r.method = kMethods[data[0] % 4];
  r.target = line(p, end);
  r.token = line(p, end);
  r.contentType = line(p, end);
  r.body.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  // Built anew for each input, so calls starts at 0 and the checks below count this request alone.
  Backend b;
  Dashboard d(b, "secret");
  const HttpResponse out = d.handle(r);
  switch (out.status) {
    case 200: case 400: case 401: case 403: case 404: case 405: case 409: case 413: case 415: break;
    default: std::abort();
  }
  // With exceptions turned off, parse marks bad text as discarded instead of throwing. Answers
  // flagged as streams are left out here; their events are checked below.
  if (r.target.rfind("/api/", 0) == 0 && !out.stream && nlohmann::json::parse(out.body, nullptr, false).is_discarded())
    std::abort();
  if (r.token != "secret" && b.calls != 0) std::abort();
  // A request answered with anything but 200 must not have run a command first.
  if (out.status != 200 && b.calls != 0) std::abort();
  StreamCursor c;
  if (d.openStream(r, &c)) {
    const std::string e = d.nextEvent(&c);
    // The prefix test comes first, so substr(6) runs only on a string of at least six characters.
    if (e.rfind("data: ", 0) != 0 || nlohmann::json::parse(e.substr(6), nullptr, false).is_discarded()) std::abort();
  }
  return 0;
}
