// The pedal device on Linux: hidraw. The wheel bases are the /dev/hidrawN whose sysfs
// uevent (/sys/class/hidraw/hidrawN/device/uevent) names the wheel bases' USB vendor id in
// HID_ID and whose report descriptor (.../device/report_descriptor) has the 8-byte output
// report of the rumble motors; listed in the order of N. Reports are written to the device
// file by the writer thread of the shared pedal code.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "platform/common/pedals.h"
#include "platform/linux/device_files.h"
#include "platform/linux/input_events.h"

namespace zrn::platform::pedals {
namespace {

constexpr int kMaxHidraw = 64;

bool vendorMatches(unsigned n) noexcept {
  char path[512], text[1024];
  if (!linuxdev::devicePath(path, sizeof path, "/sys/class/hidraw/hidraw%u/device/uevent", n)) return false;
  if (!linuxdev::readSmallFile(path, text, sizeof text)) return false;
  unsigned bus = 0, vendor = 0, product = 0;
  return linuxdev::ueventHidId(text, &bus, &vendor, &product) && vendor == kWheelBaseVendorId;
}

bool rumbleReportOf(unsigned n, uint8_t* reportId) noexcept {
  char path[512];
  if (!linuxdev::devicePath(path, sizeof path, "/sys/class/hidraw/hidraw%u/device/report_descriptor", n)) return false;
  char desc[4096 + 1];
  std::size_t len = 0;
  if (!linuxdev::readSmallFile(path, desc, sizeof desc, &len)) return false;
  return findRumbleReport(reinterpret_cast<const uint8_t*>(desc), len, reportId);
}

class HidrawPort final : public ReportPort {
 public:
  explicit HidrawPort(int fd) noexcept : fd_(fd) {}
  ~HidrawPort() override { ::close(fd_); }
  bool write(const Report& r, char* why, std::size_t cap) noexcept override {
    ignoreBrokenPipe();
    for (;;) {
      const ssize_t n = ::write(fd_, r.bytes, sizeof r.bytes);
      if (n == static_cast<ssize_t>(sizeof r.bytes)) return true;
      if (n < 0 && errno == EINTR) continue;
      std::snprintf(why, cap, "%s", n < 0 ? std::strerror(errno) : "escritura incompleta");
      return false;
    }
  }

 private:
  // A device file that is a pipe (a stand-in) answers a write without reader with
  // SIGPIPE; the writing thread takes it as an error instead.
  static void ignoreBrokenPipe() noexcept {
    static thread_local bool blocked = false;
    if (blocked) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    blocked = true;
  }
  int fd_;
};

}  // namespace

bool findWheelBase(unsigned n, WheelBase* out) noexcept {
  char folder[512];
  if (!linuxdev::devicePath(folder, sizeof folder, "/sys/class/hidraw")) return false;
  unsigned numbers[kMaxHidraw];
  const int count = linuxdev::numberedEntries(folder, "hidraw", numbers, kMaxHidraw);
  unsigned seen = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t id = 0;
    if (!vendorMatches(numbers[i]) || !rumbleReportOf(numbers[i], &id)) continue;
    if (seen++ != n) continue;
    if (!linuxdev::devicePath(out->path, sizeof out->path, "/dev/hidraw%u", numbers[i])) return false;
    out->reportId = id;
    return true;
  }
  return false;
}

ReportPort* openPort(const WheelBase& base, char* why, std::size_t cap) noexcept {
  // Opened without waiting (a pipe without reader is refused, not waited for); the writes
  // then block, on the writer thread only.
  const int fd = ::open(base.path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(why, cap, "%s", std::strerror(errno));
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  auto* port = new (std::nothrow) HidrawPort(fd);
  if (!port) ::close(fd);
  return port;
}

}  // namespace zrn::platform::pedals
