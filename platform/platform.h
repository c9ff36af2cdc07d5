// The only door to the operating system. Each backend implements every function declared
// here: win32/ on Windows; posix/ plus linux/ (the Linux-only device files) on Linux.
// cmake/<system>.cmake picks the backend folders.
// Results: bool true on success unless a line says otherwise; no function throws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zrn::platform {

// ---- time ----
// Milliseconds elapsed since the process started, on a monotonic clock: it never steps,
// whatever is done to the system time.
double processClockMs() noexcept;
// High-resolution counter, monotonic, in ticks of perfFrequency per second (nanoseconds
// on Linux, the performance counter's ticks on Windows).
int64_t perfCounter() noexcept;
bool perfFrequency(int64_t* ticksPerSecond) noexcept;  // false when there is no counter
void sleepMs(uint32_t ms) noexcept;           // at least ms milliseconds, yields the processor
struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime localTime() noexcept;               // current local date and time

// ---- threads and synchronisation (opaque storage keeps OS headers out) ----
class Mutex {
 public:
  Mutex() noexcept;
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() noexcept;
  void unlock() noexcept;
  void* native() noexcept { return storage_; }

 private:
  alignas(16) unsigned char storage_[64];
};

class LockGuard {
 public:
  explicit LockGuard(Mutex& m) noexcept : m_(m) { m_.lock(); }
  ~LockGuard() { m_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Mutex& m_;
};

class CondVar {
 public:
  CondVar() noexcept;
  ~CondVar();
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  // NB: m must be locked by the caller. Returns false on time-out. May wake spuriously.
  bool wait(Mutex& m, uint32_t timeoutMs) noexcept;
  void wait(Mutex& m) noexcept;
  void notifyAll() noexcept;

 private:
  alignas(16) unsigned char storage_[64];
};

struct Thread {
  uintptr_t handle = 0;  // 0: no thread
};
using ThreadFn = void (*)(void* arg);
// Starts fn(arg) on a new thread. On failure returns false and sets *errorCode to the OS code.
bool threadCreate(Thread* t, ThreadFn fn, void* arg, int* errorCode) noexcept;
bool threadJoin(Thread* t) noexcept;  // waits for the thread to end and releases it
int lastErrorCode() noexcept;         // the OS's last error of the calling thread

// ---- files (paths are plain byte strings, as given) ----
bool fileRead(const char* path, std::string* out);  // whole file; false when it cannot be opened
bool fileExists(const char* path) noexcept;
bool fileCreate(const char* path) noexcept;  // create or truncate, then close
bool fileAppend(const char* path, const void* data, std::size_t len) noexcept;
// Replaces the file's content through a temporary file in the same folder, so a failure
// leaves the old content whole.
bool fileReplace(const char* path, const void* data, std::size_t len) noexcept;

// ---- game controllers ----
// True when joystick id (0..5) answers the capability query.
bool joystickAvailable(unsigned id) noexcept;

// ---- wave sound (one channel) ----
enum class SoundFailure { file, device };  // file missing or not a playable WAV; no device
// Reports a failed start; may be called from another thread, after soundPlay returned.
using SoundFailureFn = void (*)(SoundFailure what, const char* path);
// Starts the WAV file from its beginning in place of any sound playing and returns at
// once; the sound plays on a thread of the platform, never on the caller's. A failure
// leaves silence and is reported through onFailure (which may be null).
void soundPlay(const char* path, SoundFailureFn onFailure) noexcept;
void soundStop() noexcept;  // silences whatever plays

// ---- console ----
void consoleWrite(const char* text) noexcept;  // standard output, flushed

// ---- UDP sockets (IPv4) ----
using Socket = intptr_t;
inline constexpr Socket kInvalidSocket = -1;
// The platform's code for "operation would block"; plays the role of 10035 in every rule.
extern const int kSocketWouldBlock;

struct Endpoint {
  uint32_t addr = 0;  // network byte order
  uint16_t port = 0;  // host byte order
};
// Parses strict dotted IPv4 text ("a.b.c.d", each 0..255). False on anything else.
bool parseIPv4(const char* dotted, uint32_t* addrNetworkOrder) noexcept;
void formatIPv4(uint32_t addrNetworkOrder, char out[16]) noexcept;

bool socketsInit() noexcept;  // once per process before any socket (WSAStartup on Windows)
Socket udpSocket() noexcept;  // kInvalidSocket on failure
bool socketNonBlocking(Socket s) noexcept;
bool socketReuseAddress(Socket s) noexcept;
bool socketBind(Socket s, const Endpoint& local) noexcept;  // addr 0 binds every interface
// Bytes sent, or -1 on error (see socketLastError).
int socketSendTo(Socket s, const void* data, std::size_t len, const Endpoint& to) noexcept;
// Bytes received, or -1 (would block or error, see socketLastError); a datagram larger
// than cap is consumed and refused with -1. fromAddr gets the
// sender's dotted address when not null (16 characters with terminator).
int socketRecvFrom(Socket s, void* buf, std::size_t cap, Endpoint* from, char fromAddr[16]) noexcept;
bool socketShutdown(Socket s) noexcept;  // a socket that never connected shuts down fine
bool socketClose(Socket s) noexcept;
int socketLastError() noexcept;         // the last socket error code of the calling thread
void socketClearError() noexcept;       // sets the calling thread's last socket error to 0

}  // namespace zrn::platform
