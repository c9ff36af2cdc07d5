#include "platform/common/pedals.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/common/messages.h"
#include "platform/platform.h"

namespace zrn::platform {
namespace pedals {

Report enableReport(uint8_t reportId, bool enable) noexcept {
  return Report{{reportId, 0xF8, 0x09, 0x01, 0x03, 0x00, 0x00, static_cast<uint8_t>(enable ? 1 : 0)}};
}

Report rumbleReport(uint8_t reportId, int motorCount, uint8_t motor0, uint8_t motor1) noexcept {
  return Report{{reportId, 0xF8, 0x09, 0x01, 0x04, static_cast<uint8_t>(motorCount >= 2 ? motor1 : 0), motor0, 0x01}};
}

uint8_t intensityByte(int percent) noexcept {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return static_cast<uint8_t>(percent * 255 / 100);
}

bool findRumbleReport(const uint8_t* d, std::size_t size, uint8_t* reportId) noexcept {
  struct Globals {
    uint32_t reportSize = 0, reportCount = 0, reportId = 0;
  };
  constexpr int kStack = 8;
  Globals stack[kStack];
  int depth = 0;
  Globals g;
  uint32_t outputBits[256] = {};
  bool seen[256] = {};
  uint8_t order[256];  // report ids in the order their first output item appears
  int ids = 0;
  std::size_t i = 0;
  while (i < size) {
    const uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size byte, tag byte, data
      if (i + 1 >= size) break;
      i += 3 + d[i + 1];
      continue;
    }
    static constexpr std::size_t kDataSize[4] = {0, 1, 2, 4};
    const std::size_t n = kDataSize[prefix & 3];
    if (i + 1 + n > size) break;
    uint32_t data = 0;
    for (std::size_t k = 0; k < n; ++k) data |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
    const int type = (prefix >> 2) & 3, tag = prefix >> 4;
    if (type == 1) {  // global items
      if (tag == 7) g.reportSize = data;
      if (tag == 8) g.reportId = data & 0xFF;
      if (tag == 9) g.reportCount = data;
      if (tag == 10 && depth < kStack) stack[depth++] = g;
      if (tag == 11 && depth > 0) g = stack[--depth];
    } else if (type == 0 && tag == 9) {  // Output
      if (!seen[g.reportId]) {
        seen[g.reportId] = true;
        order[ids++] = static_cast<uint8_t>(g.reportId);
      }
      const uint64_t bits = outputBits[g.reportId] + static_cast<uint64_t>(g.reportSize) * g.reportCount;
      outputBits[g.reportId] = bits > 0xFFFFFF ? 0xFFFFFF : static_cast<uint32_t>(bits);
    }
    i += 1 + n;
  }
  for (int k = 0; k < ids; ++k)
    if (outputBits[order[k]] == 8 * (kReportSize - 1)) {
      *reportId = order[k];
      return true;
    }
  return false;
}

}  // namespace pedals

namespace {

using pedals::Report;
using pedals::ReportPort;
using pedals::WheelBase;

constexpr int kQueueCap = 32;
constexpr uint32_t kExitWaitMs = 1000;  // how long process exit waits for a busy writer

// The reports of one wheel base and the thread that writes them. post never waits for the
// device: the lock guards the queue only, never a write. When the queue is full the newest
// rumble report replaces the last one queued, so the latest intensities still go out.
class Writer {
 public:
  Writer(ReportPort* port, const char* path) noexcept : port_(port) {
    std::snprintf(path_, sizeof path_, "%s", path);
  }

  bool startThread() noexcept {
    int code = 0;
    return threadCreate(&thread_, &Writer::body, this, &code);
  }

  void post(const Report& r) noexcept {
    LockGuard g(mu_);
    if (count_ == kQueueCap)
      queue_[(head_ + count_ - 1) % kQueueCap] = r;
    else
      queue_[(head_ + count_++) % kQueueCap] = r;
    cv_.notifyAll();
  }

  // Process exit: the writer drains what is queued and ends. True when it has ended (then
  // anything a dead writer left is written here); false when it is stuck in a write, and
  // then nothing may be freed.
  bool finish() noexcept {
    {
      LockGuard g(mu_);
      stop_ = true;
      cv_.notifyAll();
    }
    if (!threadJoinFor(&thread_, kExitWaitMs)) return false;
    Report r;
    while (pop(&r)) write(r);  // a writer the system ended at exit left these
    return true;
  }

  ~Writer() { delete port_; }

 private:
  static void body(void* self) { static_cast<Writer*>(self)->run(); }

  bool pop(Report* r) noexcept {
    LockGuard g(mu_);
    if (count_ == 0) return false;
    *r = queue_[head_];
    head_ = (head_ + 1) % kQueueCap;
    --count_;
    return true;
  }

  void run() noexcept {
    for (;;) {
      Report r;
      {
        LockGuard g(mu_);
        while (count_ == 0 && !stop_) cv_.wait(mu_);
        if (count_ == 0) return;  // stopped and drained
        r = queue_[head_];
        head_ = (head_ + 1) % kQueueCap;
        --count_;
      }
      write(r);
    }
  }

  // One line when writes start failing, one when they work again.
  void write(const Report& r) noexcept {
    char why[160] = "";
    const bool ok = port_->write(r, why, sizeof why);
    if (!ok && !failing_) deviceMessage("Pedales: error al escribir en %s: %s", path_, why);
    if (ok && failing_) deviceMessage("Pedales: %s responde de nuevo", path_);
    failing_ = !ok;
  }

  ReportPort* port_;
  char path_[512];
  Thread thread_;
  Mutex mu_;
  CondVar cv_;
  Report queue_[kQueueCap];
  int head_ = 0, count_ = 0;  // guarded by mu_
  bool stop_ = false;         // guarded by mu_
  bool failing_ = false;      // writer thread only (and the exit path after it ended)
};

class Rumble final : public PedalRumble {
 public:
  Rumble(Writer* w, uint8_t reportId) noexcept : writer_(w), reportId_(reportId) {}
  int motorCount() noexcept override { return pedals::kMotors; }
  bool setMotorIntensity(int motor, int percent) noexcept override {
    if (motor < 0 || motor >= pedals::kMotors) return false;
    const uint8_t b = pedals::intensityByte(percent);
    if (b != intensity_[motor]) {
      intensity_[motor] = b;
      changed_ = true;
    }
    return true;
  }
  bool submitToDevice() noexcept override {
    if (!changed_) return true;
    changed_ = false;
    writer_->post(pedals::rumbleReport(reportId_, pedals::kMotors, intensity_[0], intensity_[1]));
    return true;
  }
  Writer* writer() noexcept { return writer_; }
  uint8_t reportId() const noexcept { return reportId_; }

 private:
  Writer* writer_;
  uint8_t reportId_;
  uint8_t intensity_[pedals::kMotors] = {};
  bool changed_ = false;
};

// Every rumble interface opened in this process, destroyed when the process ends: each
// sends its disable report first. Built before any worker thread of the library exists,
// so it is destroyed after them and no cycle uses a rumble interface meanwhile.
class Registry {
 public:
  bool add(Rumble* r) noexcept {
    LockGuard g(mu_);
    if (count_ == kMax) return false;
    open_[count_++] = r;
    return true;
  }
  ~Registry() {
    setMessageSink(nullptr);  // the library's log may already be gone
    for (int i = 0; i < count_; ++i) {
      Rumble* r = open_[i];
      r->writer()->post(pedals::enableReport(r->reportId(), false));
    }
    for (int i = 0; i < count_; ++i) {
      Rumble* r = open_[i];
      if (!r->writer()->finish()) continue;  // stuck in a write: left as it is
      delete r->writer();
      delete r;
    }
  }

 private:
  static constexpr int kMax = 16;
  Mutex mu_;
  Rumble* open_[kMax] = {};
  int count_ = 0;
};

Registry& registry() noexcept {
  static Registry r;
  return r;
}

constexpr const char16_t* kBaseName = u"WheelBase";
constexpr const char16_t* kPedalName = u"FSDevicePedalCSP";

class Device final : public PedalDevice {
 public:
  Device(const WheelBase& base, bool pedals) noexcept : base_(base), pedals_(pedals) {}
  bool queryInterface(int type, PedalRumble** out) noexcept override {
    if (!out) return false;
    *out = nullptr;
    if (!pedals_ || type != kPedalRumbleInterface) return false;
    char why[160] = "";
    ReportPort* port = pedals::openPort(base_, why, sizeof why);
    if (!port) {
      deviceMessage("Pedales: no se puede abrir %s: %s", base_.path, why);
      return false;
    }
    auto* w = new (std::nothrow) Writer(port, base_.path);
    if (!w) {
      delete port;
      return false;
    }
    auto* r = new (std::nothrow) Rumble(w, base_.reportId);
    const bool started = r && w->startThread();
    if (!started || !registry().add(r)) {
      deviceMessage("Pedales: no se puede iniciar la escritura en %s", base_.path);
      if (started) w->finish();  // nothing queued yet: ends at once
      delete r;
      delete w;
      return false;
    }
    w->post(pedals::enableReport(base_.reportId, true));
    *out = r;
    return true;
  }
  bool getDeviceInfo(PedalDeviceInfo* info) noexcept override {
    if (!info) return false;
    std::memset(info, 0, sizeof *info);
    const char16_t* name = pedals_ ? kPedalName : kBaseName;
    for (std::size_t i = 0; name[i] != 0 && i + 1 < sizeof info->name / sizeof info->name[0]; ++i)
      info->name[i] = name[i];
    return true;
  }
  bool getDeviceCaps(uint32_t* caps) noexcept override {
    if (!caps) return false;
    *caps = pedals_ ? kPedalCapRumble : 0;
    return true;
  }
  void release() noexcept override { delete this; }

 private:
  WheelBase base_;
  bool pedals_;
};

}  // namespace

// A wheel base cannot tell whether pedals are plugged into it, so each one found is listed
// with a pedal set after it: index 2n is wheel base n, 2n + 1 the pedals reached through it.
PedalDevice* enumeratePedalDevice(unsigned index) noexcept {
  registry();  // exists before any rumble interface, so it outlives the library's threads
  WheelBase base{};
  if (!pedals::findWheelBase(index / 2, &base)) return nullptr;
  return new (std::nothrow) Device(base, index % 2 == 1);
}

}  // namespace zrn::platform
