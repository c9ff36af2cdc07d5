/*
 * Lays out joystick, input-event and hidraw files under a temporary folder and makes that folder
 * the platform's device root while a StandInDevices lives. The free functions encode events as raw
 * bytes, which a test then feeds in through append() on a regular file or write() on a FIFO. FIFO
 * descriptors handed out are kept in fds_ until close() or the destructor closes them. Captured
 * log lines sit in one process-wide list behind a mutex, so only one capturing instance should
 * live at a time.
 */
#include "tests/support/stand_in_devices.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zrn::test {
namespace {

std::mutex gLinesMu;
std::vector<std::string> gLines;  // guarded by gLinesMu

// A message sink is a plain function pointer and carries no object, hence the global list. The
// text is copied, and the lock lets lines arrive while a test reads them from another thread.
void catchLine(const char* line) noexcept {
  std::lock_guard<std::mutex> g(gLinesMu);
  gLines.emplace_back(line);
}

// Appends the value in host byte order, with no padding. The width is that of T, so literals need
// it spelled out: put<uint32_t>(out, 1234) adds four bytes.
template <class T>
void put(std::string& out, T v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  out.append(b, sizeof v);
}

void mkdirs(const std::string& file) { std::filesystem::create_directories(std::filesystem::path(file).parent_path()); }

// mkfifo refuses an existing path, so whatever stood there is unlinked first; eventFifo relies on
// this. Returns -1 when the FIFO cannot be made or opened.
int openFifo(const std::string& file, int flags) {
  mkdirs(file);
  ::unlink(file.c_str());
  if (::mkfifo(file.c_str(), 0600) != 0) return -1;
  return ::open(file.c_str(), flags | O_CLOEXEC);
}

}  // namespace

// 4 + 2 + 1 + 1 = 8 bytes. The time is a fixed filler.
std::string jsEvent(int16_t value, uint8_t type, uint8_t number) {
  std::string out;
  put<uint32_t>(out, 1234);
  put(out, value);
  put(out, type);
  put(out, number);
  return out;
}
std::string jsButton(uint8_t number, bool pressed) { return jsEvent(pressed ? 1 : 0, 1, number); }
std::string jsAxis(uint8_t number, int16_t value) { return jsEvent(value, 2, number); }

// 8 + 8 + 2 + 2 + 4 = 24 bytes, with a constant time stamp.
std::string inputEvent(uint16_t type, uint16_t code, int32_t value) {
  std::string out;
  put<int64_t>(out, 1700000000);  // seconds
  put<int64_t>(out, 250000);      // microseconds
  put(out, type);
  put(out, code);
  put(out, value);
  return out;
}
std::string keyEvent(uint16_t code, int32_t value) { return inputEvent(1, code, value); }

StandInDevices::StandInDevices(bool catchLines) : catching_(catchLines) {
  {
    // Lines of an earlier instance would otherwise be counted by linesWith().
    std::lock_guard<std::mutex> g(gLinesMu);
    gLines.clear();
  }
  platform::setDeviceRoot(dir_.path().c_str());
  if (catching_) previousSink_ = platform::setMessageSink(&catchLine);
}

// The root and sink are reset in the body, while the folder still exists; dir_ deletes it
// afterwards, as a member.
StandInDevices::~StandInDevices() {
  for (int fd : fds_) ::close(fd);
  platform::setDeviceRoot(nullptr);
  if (catching_) platform::setMessageSink(previousSink_);
}

std::string StandInDevices::joystickFile(unsigned id, const std::string& bytes) {
  const std::string f = path("/dev/input/js" + std::to_string(id));
  mkdirs(f);
  writeFile(f, bytes);
  return f;
}

int StandInDevices::joystickFifo(unsigned id) {
  const int fd = openFifo(path("/dev/input/js" + std::to_string(id)), O_RDWR | O_NONBLOCK);
  if (fd >= 0) fds_.push_back(fd);
  return fd;
}

void StandInDevices::joystickIdentity(unsigned n, const std::string& name, uint16_t vendor, uint16_t product,
                                      const std::string& serial, const std::string& phys) {
  const std::string base = "/sys/class/input/js" + std::to_string(n) + "/device/";
  char hex[8];
  sysfs(base + "name", name + "\n");
  // Four digits with leading zeros: 0x46d becomes "046d".
  std::snprintf(hex, sizeof hex, "%04x\n", vendor);
  sysfs(base + "id/vendor", hex);
  std::snprintf(hex, sizeof hex, "%04x\n", product);
  sysfs(base + "id/product", hex);
  sysfs(base + "uniq", serial + "\n");
  sysfs(base + "phys", phys + "\n");
}

void StandInDevices::remove(const std::string& absolute) { ::unlink(path(absolute).c_str()); }

void StandInDevices::sysfs(const std::string& relative, const std::string& content) {
  const std::string f = path(relative);
  mkdirs(f);
  writeFile(f, content);
}

// The sysfs entries are written before the device file, so a watcher that sees the device appear
// can already read them. The key mask is 64-bit words, highest first: 1f0000 in the fifth word
// from the right sets bits 256 + 16 to 256 + 20, which is 0x110 to 0x114.
std::string StandInDevices::eventFile(unsigned n, bool keyboard, const std::string& bytes, const char* name) {
  const std::string base = "/sys/class/input/event" + std::to_string(n) + "/device/";
  // Keyboards: keys 1..127 (Escape to the menu key); others: only mouse buttons (0x110..).
  sysfs(base + "capabilities/key", keyboard ? "ffffffffffffffff fffffffffffffffe\n" : "1f0000 0 0 0 0\n");
  sysfs(base + "name", std::string(name) + "\n");
  const std::string f = path("/dev/input/event" + std::to_string(n));
  mkdirs(f);
  writeFile(f, bytes);
  return f;
}

int StandInDevices::eventFifo(unsigned n, bool keyboard) {
  // Writes the sysfs entries; the regular file it also leaves is replaced by the FIFO below.
  eventFile(n, keyboard, "");
  const int fd = openFifo(path("/dev/input/event" + std::to_string(n)), O_RDWR | O_NONBLOCK);
  if (fd >= 0) fds_.push_back(fd);
  return fd;
}

int StandInDevices::resumeFifo(const std::string& absolute) {
  const int fd = ::open(path(absolute).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) fds_.push_back(fd);
  return fd;
}

void StandInDevices::hidrawSysfs(unsigned n, uint16_t vendor, const std::vector<uint8_t>& descriptor) {
  const std::string base = "/sys/class/hidraw/hidraw" + std::to_string(n) + "/device/";
  char id[64];
  std::snprintf(id, sizeof id, "HID_ID=0003:%08X:00000E03\n", vendor);
  sysfs(base + "uevent", std::string("DRIVER=hid-generic\n") + id + "HID_NAME=Stand-in wheel base\n");
  // Built from the iterator range, so zero bytes in the descriptor are kept.
  sysfs(base + "report_descriptor", std::string(descriptor.begin(), descriptor.end()));
}

std::string StandInDevices::hidraw(unsigned n, uint16_t vendor, const std::vector<uint8_t>& descriptor) {
  hidrawSysfs(n, vendor, descriptor);
  const std::string f = path("/dev/hidraw" + std::to_string(n));
  mkdirs(f);
  writeFile(f, "");
  return f;
}

int StandInDevices::hidrawFifo(unsigned n, uint16_t vendor, const std::vector<uint8_t>& descriptor) {
  hidrawSysfs(n, vendor, descriptor);
  // A non-blocking read end opens without waiting for a writer, and its presence lets a
  // non-blocking write-only open succeed.
  const int fd = openFifo(path("/dev/hidraw" + std::to_string(n)), O_RDONLY | O_NONBLOCK);
  if (fd >= 0) fds_.push_back(fd);
  return fd;
}

// Acts only on descriptors still in fds_, so -1 or a second close does nothing. Forgetting it here
// keeps the destructor from closing a number the system may have reused.
void StandInDevices::close(int fd) {
  for (auto it = fds_.begin(); it != fds_.end(); ++it)
    if (*it == fd) {
      fds_.erase(it);
      ::close(fd);
      return;
    }
}

bool StandInDevices::append(const std::string& file, const std::string& bytes) {
  FILE* f = std::fopen(file.c_str(), "ab");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that it runs even after a short write; it also flushes, so its failure
  // counts too.
  return std::fclose(f) == 0 && ok;
}

// A partial write, or a full FIFO, gives false.
bool StandInDevices::write(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

int StandInDevices::linesWith(const std::string& text) const {
  int n = 0;
  // Counts a line once, however often the text occurs in it.
  for (const std::string& l : lines()) n += l.find(text) != std::string::npos;
  return n;
}

std::vector<std::string> StandInDevices::lines() const {
  std::lock_guard<std::mutex> g(gLinesMu);
  return gLines;
}

// The output report is 7 fields of 8 bits; with its id that makes the 8 bytes reportsIn() steps
// by.
std::vector<uint8_t> rumbleDescriptor(uint8_t reportId) {
  return {0x06, 0x00, 0xFF,  // usage page: vendor defined
          0x09, 0x01,        // usage
          0xA1, 0x01,        // collection: application
          0x85, 0x01,        // report id 1: an input report of 16 bytes
          0x75, 0x08, 0x95, 0x10, 0x09, 0x02, 0x81, 0x02,
          0x85, reportId,    // the rumble report: 7 bytes out
          0x75, 0x08, 0x95, 0x07, 0x09, 0x03, 0x91, 0x02,
          0xC0};
}

// A remainder shows as a last element "cut": 17 bytes give two reports and "cut".
std::vector<std::string> reportsIn(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    // Seven "XX " and a final "XX" take 23 characters, plus the terminator. Each print overwrites
    // the previous terminator.
    char hex[3 * 8];
    for (int i = 0; i < 8; ++i)
      std::snprintf(hex + 3 * i, 4, i < 7 ? "%02X " : "%02X", static_cast<unsigned char>(bytes[at + i]));
    out.emplace_back(hex);
  }
  if (bytes.size() % 8 != 0) out.emplace_back("cut");
  return out;
}

}  // namespace zrn::test
