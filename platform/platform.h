// The only door to the operating system. Each backend implements every function declared
// here: win32/ on Windows; posix/ plus linux/ (the Linux-only device files) on Linux; both
// with common/, the code they share (the pedal device's reports and writer thread, the
// device messages). cmake/<system>.cmake picks the backend folders.
// Results: bool true on success unless a line says otherwise; no function throws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/thread_annotations.h"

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
// Sleeps until perfCounter() reads about target, on a high-resolution timer; false (at once)
// when the system has none.
bool sleepUntilCounter(int64_t target) noexcept;
struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime localTime() noexcept;               // current local date and time

// ---- threads and synchronisation (opaque storage keeps OS headers out) ----
class ZRN_CAPABILITY("mutex") Mutex {
 public:
  Mutex() noexcept;
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() noexcept ZRN_ACQUIRE();
  bool tryLock() noexcept ZRN_TRY_ACQUIRE(true);  // true when taken, false at once when held
  void unlock() noexcept ZRN_RELEASE();
  void* native() noexcept { return storage_; }

 private:
  alignas(16) unsigned char storage_[64];
};

class ZRN_SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Mutex& m) noexcept ZRN_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~LockGuard() ZRN_RELEASE() { m_.unlock(); }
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
  bool wait(Mutex& m, uint32_t timeoutMs) noexcept ZRN_REQUIRES(m);
  void wait(Mutex& m) noexcept ZRN_REQUIRES(m);
  void notifyAll() noexcept;

 private:
  alignas(16) unsigned char storage_[64];
};

// Counts posts; post never waits for anyone (no lock a stopped waiter could hold), so a
// thread that must never block can wake one that waits.
class Semaphore {
 public:
  Semaphore() noexcept;
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  void post() noexcept;
  // Takes one post; false when none came within timeoutMs (on the monotonic clock).
  bool wait(uint32_t timeoutMs) noexcept;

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
// Waits at most timeoutMs for the thread to end; true (and the thread released) when it
// has ended, false when it still runs (it stays joinable).
bool threadJoinFor(Thread* t, uint32_t timeoutMs) noexcept;
int lastErrorCode() noexcept;         // the OS's last error of the calling thread
// An asymmetric fence: a hot path that keeps its stores and loads in order only against the
// compiler (std::atomic_signal_fence) pairs with processBarrier on the rare path, which makes
// every running thread of the process pass a full memory barrier before it returns.
// processBarrierEnable prepares it once per process (Linux: membarrier's private expedited
// command, registered; Windows: always there); false when the system has none, and then the
// hot path must keep its own fence. processBarrier before a successful enable does nothing.
bool processBarrierEnable() noexcept;
void processBarrier() noexcept;

// ---- memory ----
// Gives the whole pages of freed heap memory back to the system, so that what a start read
// and a close freed stops counting as the process's (glibc: malloc_trim; Windows: the
// process heap compacted). Takes a moment over a large heap: start and close only.
void releaseFreedMemory() noexcept;

// ---- files (paths are plain byte strings, as given) ----
// The whole of a regular file. False when it cannot be opened, is no regular file (a
// device, FIFO or folder, which could be endless or block the opening) or holds more than
// maxBytes. Opening never waits for a writer.
inline constexpr std::size_t kFileReadLimit = std::size_t{16} << 20;
bool fileRead(const char* path, std::string* out, std::size_t maxBytes = kFileReadLimit);
bool fileExists(const char* path) noexcept;
bool fileCreate(const char* path) noexcept;  // create or truncate, then close
bool fileAppend(const char* path, const void* data, std::size_t len) noexcept;
// Replaces the file's content in one step: the data go to a temporary file in the same
// folder, reach the disk, and the temporary file is renamed over the old one. At every
// moment (a crash, a kill, a full disk) the file holds the old or the new content whole;
// on failure the old content stays and the temporary file is removed.
bool fileReplace(const char* path, const void* data, std::size_t len) noexcept;

// A file changed by read-modify-write, as the calibrations change the configuration: the
// path's symbolic links are followed, and the edit holds a lock that every other process
// editing the file this way respects, from the read to the close.
struct EditedFile {
  intptr_t handle = -1;  // the open, locked file; -1 when none
  intptr_t lock = -1;    // a lock object of its own, where the backend uses one
  std::string path;      // the path resolved
};
enum class EditOpen {
  kOpen,        // opened, locked and read
  kUnreadable,  // cannot be opened for reading
  kReadOnly,    // may be read but not written: no write permission, or no write bit at all
  kBusy,        // another process kept the lock for longer than the wait allowed
};
EditOpen fileEditOpen(const char* path, uint32_t waitMs, EditedFile* file, std::string* content);
// How the new content went in. A file with several names (hard links) is written in
// place, so that every name sees the new content; so is one whose folder refuses a new
// file, or whose owner or group a new file could not take. In place, only the bytes from
// the first change on are written, after the room for them was reserved. Otherwise the
// content goes to a temporary file beside it that takes the file's owner, group and mode,
// and that is renamed over it (stale temporaries of earlier, interrupted edits of the file
// are removed first). kFailed leaves the old content.
enum class EditWrite { kReplaced, kInPlaceLinks, kInPlaceFolder, kInPlaceOwner, kFailed };
EditWrite fileEditWrite(EditedFile* file, const void* data, std::size_t len) noexcept;
void fileEditClose(EditedFile* file) noexcept;  // releases the lock

// ---- messages of the device backends ----
// The device backends tell what happened to a device (found, absent and why, vanished,
// back, a failed write) in single UTF-8 lines through this sink; the library sends them to
// its log. Lines may come from any thread. nullptr drops them. Returns the sink it replaces.
using MessageSink = void (*)(const char* line);
MessageSink setMessageSink(MessageSink sink) noexcept;
// The clock (ms) the backends time their rate limits by, so that tests can step it;
// nullptr for processClockMs. Returns the clock it replaces.
using DeviceClock = double (*)();
DeviceClock setDeviceClock(DeviceClock clock) noexcept;

// Linux only: a folder that stands for "/" in every device path the backends open or scan
// (/dev/input, /dev/hidraw*, /sys/class), so tests can give stand-in device files; nullptr
// or "" for the real ones. The Win32 backend ignores it. Set it only while no device is in
// use (before a start, between tests).
void setDeviceRoot(const char* folder) noexcept;

// ---- game controllers and keys ----
// The platform's joystick numbers (Linux js0..js15, the Windows joystick ids); the
// cabin's joystick indexes 0..5 are these numbers unless the configuration binds an index
// to a device.
inline constexpr unsigned kJoystickIds = 16;
inline constexpr uint32_t kHatCentred = 65535;  // the hat's reading when it is not pressed

// One joystick's state as Windows' extended joystick query reports it.
struct JoystickState {
  uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;  // axis positions, 0..65535
  uint32_t buttons = 0;       // bit n: button n + 1 pressed
  uint32_t buttonNumber = 0;  // how many buttons are pressed
  uint32_t pov = kHatCentred; // hat: 0 forward, 9000 right, 18000 back, 27000 left
};

// True when joystick id (0..5) answers the capability query. Called by start; tells the
// sink the joystick's name and its numbers of axes and buttons, or why it is absent.
bool joystickAvailable(unsigned id) noexcept;
// The joystick's present state, without blocking; false (*out untouched) when it cannot
// be read. Only ids that joystickAvailable found are read.
bool joystickRead(unsigned id, JoystickState* out) noexcept;
// True while the key of that Windows virtual-key code (1..254) is held down. Never blocks.
bool keyDown(int virtualKey) noexcept;

// Who a plugged-in joystick is.
struct JoystickIdentity {
  unsigned id = 0;            // its platform number, as joystickAvailable and joystickRead take it
  char name[128] = "";
  uint16_t vendor = 0, product = 0;  // USB ids, 0 when unknown
  char serial[64] = "";       // "" when the device has none
  char path[128] = "";        // physical port path (Linux phys, Windows device instance path)
};
// The joysticks plugged in now, by ascending id; how many were written (at most cap).
// Reads the system's device lists: not for every cycle, only after inputDevicesChanged.
int joystickList(JoystickIdentity* out, int cap) noexcept;
// A number that grows whenever joysticks or keyboards may have come or gone. Never blocks:
// Linux watches /dev/input; Windows enumerates again from a thread of its own at most once
// a second.
unsigned inputDevicesChanged() noexcept;

// ---- pedal device (pedal sets with rumble motors, reached through their wheel base) ----
// The rumble motors of a pedal set. Intensities are recorded and sent on submit, as 8-byte
// HID output reports written by a thread of the backend: no call waits for the device.
class PedalRumble {
 public:
  virtual int motorCount() noexcept = 0;
  // Records the intensity (percent, limited to 0..100) of motor 0 or 1; false for a motor
  // the device does not have.
  virtual bool setMotorIntensity(int motor, int percent) noexcept = 0;
  // Sends the recorded intensities when any of them changed since the last report.
  virtual bool submitToDevice() noexcept = 0;

 protected:
  ~PedalRumble() = default;  // destroyed by the backend when the process ends
};

inline constexpr uint32_t kPedalCapRumble = 2;  // capability bit: the pedal rumble motors
inline constexpr int kPedalRumbleInterface = 3; // queryInterface type of the rumble motors

// The information record of a device: it starts with the device's name.
struct PedalDeviceInfo {
  char16_t name[560];  // 1120 bytes
};

class PedalDevice {
 public:
  // Type kPedalRumbleInterface on a device with that capability opens its rumble motors
  // (the device is told to enable them) into *out; false otherwise.
  virtual bool queryInterface(int type, PedalRumble** out) noexcept = 0;
  virtual bool getDeviceInfo(PedalDeviceInfo* info) noexcept = 0;
  virtual bool getDeviceCaps(uint32_t* caps) noexcept = 0;
  // Frees the device object (a rumble interface opened from it stays open).
  virtual void release() noexcept = 0;

 protected:
  ~PedalDevice() = default;
};

// Device number index (from 0) of the connected devices, or nullptr after the last one.
// A wheel base is listed first, the pedal set reached through it next. Host thread only.
PedalDevice* enumeratePedalDevice(unsigned index) noexcept;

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
bool consoleIsTerminal() noexcept;  // standard input and output are an interactive terminal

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
// The port the system bound the socket to (chosen at its first send when never bound); 0
// when it is not bound yet or cannot be known. Leaves the last socket error as it was.
uint16_t socketLocalPort(Socket s) noexcept;
// Bytes sent, or -1 on error (see socketLastError).
int socketSendTo(Socket s, const void* data, std::size_t len, const Endpoint& to) noexcept;
// Bytes received, or -1 (would block or error, see socketLastError); a datagram larger
// than cap is consumed and refused with -1. fromAddr gets the
// sender's dotted address when not null (16 characters with terminator).
int socketRecvFrom(Socket s, void* buf, std::size_t cap, Endpoint* from, char fromAddr[16]) noexcept;
// How long ago, in ms, the datagram last taken from s reached this machine, by the system's
// receive stamp: the arrival, not the read. False where the system keeps no such stamp (the
// first call on a socket turns stamps on where it can; Windows keeps none).
bool socketLastReceiveAgeMs(Socket s, double* ageMs) noexcept;
// Takes, for the rest of the process, the lock that tells the other processes of this
// library that this one receives on port: per network namespace on Linux, per machine on
// Windows. Ends with the process however it ends. 1 when this process holds it (taken now
// or by an earlier call); 0 when another process holds it, *holderPid that process's id
// or 0 when it cannot be known; -1 when the system gave no lock (*holderPid: its error).
int hostLockTake(uint16_t port, int* holderPid) noexcept;
bool socketShutdown(Socket s) noexcept;  // a socket that never connected shuts down fine
bool socketClose(Socket s) noexcept;
int socketLastError() noexcept;         // the last socket error code of the calling thread
void socketClearError() noexcept;       // sets the calling thread's last socket error to 0

}  // namespace zrn::platform
