// Linux device files for the device backends: the device root that tests point at
// stand-in files, small sysfs files, and streams of fixed-size kernel event records read
// without blocking.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zrn::platform::linuxdev {

// root + the formatted absolute path ("/dev/input/js%u"); false when it does not fit.
bool devicePath(char* out, std::size_t cap, const char* fmt, ...) noexcept __attribute__((format(printf, 3, 4)));
// At most cap - 1 bytes of the file, terminated; the count in *len when not null.
bool readSmallFile(const char* path, char* out, std::size_t cap, std::size_t* len = nullptr) noexcept;
// The numbers N of the entries "<prefix>N" in a folder, ascending; how many (at most cap).
int numberedEntries(const char* folder, const char* prefix, unsigned* out, int cap) noexcept;
// Changes with every setDeviceRoot, so backends that scan once know to scan again.
unsigned rootGeneration() noexcept;
// Grows whenever an entry of /dev/input (under the device root) is created, removed,
// renamed or changes its attributes (udev sets the permissions after the node exists).
// Never blocks: one read of an inotify descriptor. The watch is set up on first use, again
// after a new device root, and retried at most once a second while it cannot be set.
unsigned inputGeneration() noexcept;
// stat() of the path: its inode and device, 0 when it does not exist.
uint64_t fileIdentity(const char* path) noexcept;
// strerror text of an error number.
const char* errorText(int code) noexcept;

// A device file opened for reading without blocking, delivering whole records of one size.
// A record cut by the end of a read is kept and completed by the next bytes.
class RecordStream {
 public:
  enum class End { kDrained, kGone };  // kGone: error, or end of a stream that is not a regular file

  ~RecordStream() { close(); }
  // Opens path; false with errno set.
  bool open(const char* path) noexcept;
  void close() noexcept;
  bool isOpen() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }

  // Reads what is there (a bounded number of reads), calling onRecord(const unsigned char*)
  // for each whole record. kGone with the reason in *why (an errno, or 0 for the end of
  // the stream).
  template <class F>
  End pump(std::size_t recordSize, F&& onRecord, int* why) noexcept;
  // True once a record has stayed cut at the end of the last pump (reset by a whole one).
  bool cutRecord() const noexcept { return carried_ > 0; }

 private:
  End readSome(unsigned char* buf, std::size_t cap, long* got, int* why) noexcept;

  int fd_ = -1;
  bool regular_ = false;
  unsigned char carry_[64];
  std::size_t carried_ = 0;
};

template <class F>
RecordStream::End RecordStream::pump(std::size_t recordSize, F&& onRecord, int* why) noexcept {
  constexpr int kMaxReads = 16;
  constexpr std::size_t kBuf = 1024;
  unsigned char buf[kBuf];
  // Whole records fit in one read (the kernel's event devices deliver only whole ones).
  const std::size_t span = (kBuf / recordSize) * recordSize;
  for (int reads = 0; reads < kMaxReads; ++reads) {
    for (std::size_t i = 0; i < carried_; ++i) buf[i] = carry_[i];
    long got = 0;
    const End end = readSome(buf + carried_, span - carried_, &got, why);
    if (end == End::kGone) return end;
    if (got <= 0) return End::kDrained;
    const std::size_t total = carried_ + static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; at + recordSize <= total; at += recordSize) onRecord(buf + at);
    carried_ = total - at;
    for (std::size_t i = 0; i < carried_; ++i) carry_[i] = buf[at + i];
  }
  return End::kDrained;
}

}  // namespace zrn::platform::linuxdev
