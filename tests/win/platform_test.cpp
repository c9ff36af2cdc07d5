// The Win32 backend of the platform layer, run under Wine: sockets on loopback, threads
// and locks, time, files. Plain checks (no test framework for this toolchain); exit 0 when
// all pass.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace p = zrn::platform;

namespace {

int failures = 0;

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond);     \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

double msSince(int64_t start) {
  int64_t f = 0;
  p::perfFrequency(&f);
  return static_cast<double>(p::perfCounter() - start) * 1000.0 / static_cast<double>(f);
}

void ipv4Text() {
  struct {
    const char* text;
    bool ok;
    uint32_t hostOrder;
  } cases[] = {{"127.0.0.1", true, 0x7F000001u}, {"0.0.0.0", true, 0},   {"255.255.255.255", true, 0xFFFFFFFFu},
               {"10.1.2.3", true, 0x0A010203u},  {"256.0.0.1", false, 0}, {"1.2.3", false, 0},
               {"1.2.3.4.5", false, 0},          {"1.2.3.4 ", false, 0},  {" 1.2.3.4", false, 0},
               {"1..3.4", false, 0},             {"1.2.3.0004", false, 0}, {"a.b.c.d", false, 0},
               {"", false, 0},                   {"1.2.3.-4", false, 0}};
  for (const auto& c : cases) {
    uint32_t a = 12345;
    bool ok = p::parseIPv4(c.text, &a);
    if (ok != c.ok || (ok && ntohl(a) != c.hostOrder)) {
      std::printf("FAIL parseIPv4(\"%s\")\n", c.text);
      ++failures;
    }
  }
  CHECK(!p::parseIPv4(nullptr, nullptr));
  char out[16];
  p::formatIPv4(htonl(0xC0A80A0Bu), out);
  CHECK(std::strcmp(out, "192.168.10.11") == 0);
}

void sockets() {
  CHECK(p::socketsInit());
  CHECK(p::socketsInit());  // a second start of the layer is harmless
  CHECK(p::kSocketWouldBlock == 10035);

  p::Socket rx = p::udpSocket(), tx = p::udpSocket();
  CHECK(rx != p::kInvalidSocket && tx != p::kInvalidSocket);
  CHECK(p::socketNonBlocking(rx) && p::socketNonBlocking(tx));
  CHECK(p::socketReuseAddress(rx));
  uint32_t lo = 0;
  CHECK(p::parseIPv4("127.0.0.1", &lo));
  // A port of our own choosing in the dynamic range, tried until one is free.
  p::Endpoint local{lo, 0};
  bool bound = false;
  for (uint16_t port = 47311; port < 47311 + 50 && !bound; ++port) {
    local.port = port;
    bound = p::socketBind(rx, local);
  }
  CHECK(bound);
  // The host lock of the port: taken once, then this process's own.
  int holder = -1;
  CHECK(p::hostLockTake(local.port, &holder) == 1 && holder == 0);
  CHECK(p::hostLockTake(local.port, &holder) == 1);

  // Nothing there yet: a non-blocking receive answers at once with "would block".
  char buf[64];
  p::socketClearError();
  CHECK(p::socketLastError() == 0);
  int64_t t0 = p::perfCounter();
  CHECK(p::socketRecvFrom(rx, buf, sizeof buf, nullptr, nullptr) == -1);
  CHECK(p::socketLastError() == p::kSocketWouldBlock);
  CHECK(msSince(t0) < 1000.0);  // answers at once; a blocking receive would wait for ever
  // Other system calls in between (a log line appended to an existing file sets the
  // thread's system error even on success, a timed wait sets it on time-out) leave the
  // socket error alone: the cycle reads it only after logging and waiting.
  {
    char dir[MAX_PATH];
    CHECK(GetTempPathA(MAX_PATH, dir) > 0);
    std::string log = std::string(dir) + "zrn-sockerr-" + std::to_string(GetCurrentProcessId()) + ".txt";
    CHECK(p::fileAppend(log.c_str(), "a", 1));
    CHECK(p::fileAppend(log.c_str(), "b", 1));
    CHECK(p::socketLastError() == p::kSocketWouldBlock);
    p::socketClearError();
    CHECK(p::fileAppend(log.c_str(), "c", 1));
    p::Mutex m;
    p::CondVar cv;
    m.lock();
    (void)cv.wait(m, 1);
    m.unlock();
    SetLastError(ERROR_ACCESS_DENIED);
    CHECK(p::socketLastError() == 0);
    DeleteFileA(log.c_str());
  }

  const char frame[] = {1, 2, 3, 0, static_cast<char>(0xFF)};
  CHECK(p::socketSendTo(tx, frame, sizeof frame, local) == static_cast<int>(sizeof frame));
  int n = -1;
  p::Endpoint from{};
  char fromText[16] = "unset";
  for (int i = 0; i < 200 && n < 0; ++i) {  // at most 2 s
    n = p::socketRecvFrom(rx, buf, sizeof buf, &from, fromText);
    if (n < 0) p::sleepMs(10);
  }
  CHECK(n == static_cast<int>(sizeof frame));
  CHECK(n > 0 && std::memcmp(buf, frame, sizeof frame) == 0);
  CHECK(from.addr == lo && from.port != 0);
  CHECK(std::strcmp(fromText, "127.0.0.1") == 0);

  // A second socket with address reuse binds the same port, as a restarted host does.
  p::Socket again = p::udpSocket();
  CHECK(p::socketReuseAddress(again));
  CHECK(p::socketBind(again, local));
  CHECK(p::socketShutdown(again));
  CHECK(p::socketClose(again));

  // Sending to a port where nobody listens, then receiving on the same socket: silence
  // ("would block"), not an error left over from the unreachable port.
  p::Socket lone = p::udpSocket();
  CHECK(p::socketNonBlocking(lone));
  p::Endpoint nobody{lo, static_cast<uint16_t>(local.port + 1000)};
  CHECK(p::socketSendTo(lone, frame, sizeof frame, nobody) == static_cast<int>(sizeof frame));
  p::sleepMs(50);
  CHECK(p::socketRecvFrom(lone, buf, sizeof buf, nullptr, nullptr) == -1);
  CHECK(p::socketLastError() == p::kSocketWouldBlock);
  CHECK(p::socketClose(lone));

  // Shutting down a socket that never connected is not a failure; closing twice is.
  CHECK(p::socketShutdown(tx));
  CHECK(p::socketClose(tx));
  CHECK(!p::socketClose(tx));
  CHECK(p::socketLastError() == WSAENOTSOCK);
  CHECK(p::socketClose(rx));
}

struct Shared {
  p::Mutex m;
  p::CondVar cv;
  int counter = 0;
  bool go = false;
};

void worker(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  for (int i = 0; i < 100000; ++i) {
    p::LockGuard g(s->m);
    ++s->counter;
  }
  p::LockGuard g(s->m);
  s->go = true;
  s->cv.notifyAll();
}

void threads() {
  Shared s;
  p::Thread a, b;
  int err = -1;
  CHECK(p::threadCreate(&a, worker, &s, &err));
  CHECK(p::threadCreate(&b, worker, &s, &err));
  {
    // The untimed wait: a lost wake-up would hang here until the leg's time limit.
    p::LockGuard g(s.m);
    while (!s.go) s.cv.wait(s.m);
  }
  CHECK(p::threadJoin(&a) && a.handle == 0);
  CHECK(p::threadJoin(&b));
  CHECK(s.counter == 200000);
  CHECK(!p::threadJoin(&a));  // already released

  // A timed wait nobody signals ends by time-out, after about that long.
  p::LockGuard g(s.m);
  int64_t t0 = p::perfCounter();
  bool signalled = true;
  for (int i = 0; i < 5 && signalled; ++i) signalled = s.cv.wait(s.m, 50);  // spurious wake-ups retried
  CHECK(!signalled);
  CHECK(msSince(t0) >= 45.0);
}

void timing() {
  int64_t f = 0;
  CHECK(p::perfFrequency(&f) && f > 0);
  int64_t c0 = p::perfCounter();
  double clock0 = p::processClockMs();
  CHECK(clock0 >= 0.0 && clock0 < 600000.0);  // counted from the start of this process
  for (uint32_t ms : {1u, 5u, 20u}) {
    int64_t t0 = p::perfCounter();
    p::sleepMs(ms);
    double took = msSince(t0);
    if (took < ms) {
      std::printf("FAIL sleepMs(%u) took %.3f ms\n", ms, took);
      ++failures;
    }
  }
  // The high-resolution timer wait: where the system has one it returns at or after the
  // target (and not much later); where it has none it says so at once.
  for (int ms : {2, 5}) {
    const int64_t t0 = p::perfCounter();
    const int64_t target = t0 + f * ms / 1000;
    const bool slept = p::sleepUntilCounter(target);
    const double took = msSince(t0);
    if (slept ? (p::perfCounter() < target || took > ms + 50.0) : took > 1.0) {
      std::printf("FAIL sleepUntilCounter(+%d ms) gave %d after %.3f ms\n", ms, slept ? 1 : 0, took);
      ++failures;
    }
  }
  CHECK(p::perfCounter() > c0);
  double clock1 = p::processClockMs();
  CHECK(clock1 - clock0 >= 26.0 && clock1 - clock0 < 5000.0);

  p::LocalTime t = p::localTime();
  SYSTEMTIME st;
  GetLocalTime(&st);
  CHECK(t.year == st.wYear && t.month == st.wMonth && t.day == st.wDay);
  CHECK(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 61);
}

void files() {
  char tmp[MAX_PATH];
  CHECK(GetTempPathA(MAX_PATH, tmp) > 0);
  std::string dir = std::string(tmp) + "zrn-platform-" + std::to_string(GetCurrentProcessId());
  CHECK(CreateDirectoryA(dir.c_str(), nullptr));
  std::string f = dir + "\\a.txt";
  std::string content;

  CHECK(!p::fileExists(f.c_str()));
  CHECK(!p::fileRead(f.c_str(), &content));
  CHECK(!p::fileExists(dir.c_str()));  // a folder is not a file
  CHECK(p::fileCreate(f.c_str()));
  CHECK(p::fileExists(f.c_str()));
  CHECK(p::fileRead(f.c_str(), &content) && content.empty());
  const char bytes[] = "line \xF3\xA1\r\n\0tail";
  CHECK(p::fileAppend(f.c_str(), bytes, sizeof bytes - 1));
  CHECK(p::fileAppend(f.c_str(), "+", 1));
  CHECK(p::fileRead(f.c_str(), &content) && content == std::string(bytes, sizeof bytes - 1) + "+");
  CHECK(p::fileCreate(f.c_str()));  // truncates
  CHECK(p::fileRead(f.c_str(), &content) && content.empty());

  // Replace keeps no temporary behind and leaves the new content whole.
  std::string big(200000, 'x');
  CHECK(p::fileReplace(f.c_str(), big.data(), big.size()));
  CHECK(p::fileRead(f.c_str(), &content) && content == big);
  // Bounded: a longer file, a folder and a device are refused, the device without waiting.
  CHECK(!p::fileRead(f.c_str(), &content, big.size() - 1) && p::fileRead(f.c_str(), &content, big.size()));
  CHECK(!p::fileRead(dir.c_str(), &content));
  CHECK(!p::fileRead("NUL", &content) && !p::fileRead("CONIN$", &content));
  CHECK(p::fileReplace(f.c_str(), "new", 3));
  CHECK(p::fileRead(f.c_str(), &content) && content == "new");
  CHECK(!p::fileExists((f + ".tmp").c_str()));
  // A folder that does not exist: nothing is written and the call says so.
  std::string nowhere = dir + "\\missing\\b.txt";
  CHECK(!p::fileReplace(nowhere.c_str(), "x", 1));
  CHECK(!p::fileCreate(nowhere.c_str()));
  CHECK(!p::fileAppend(nowhere.c_str(), "x", 1));

  // The file stays readable and replaceable while someone else holds it open for reading.
  HANDLE other = CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  CHECK(other != INVALID_HANDLE_VALUE);
  CHECK(p::fileAppend(f.c_str(), "!", 1));
  CHECK(p::fileRead(f.c_str(), &content) && content == "new!");
  CloseHandle(other);

  // An edit reads under its lock and replaces the content; a read-only file is refused
  // and stays as it was; a second name of the file sees the new content.
  p::EditedFile edit;
  CHECK(p::fileEditOpen(f.c_str(), 1000, &edit, &content) == p::EditOpen::kOpen && content == "new!");
  CHECK(p::fileEditWrite(&edit, "edited", 6) == p::EditWrite::kReplaced);
  p::fileEditClose(&edit);
  CHECK(p::fileRead(f.c_str(), &content) && content == "edited");
  CHECK(!p::fileExists((f + ".rewrite").c_str()));
  const std::string twin = dir + "\\twin.txt";
  if (CreateHardLinkA(twin.c_str(), f.c_str(), nullptr)) {
    CHECK(p::fileEditOpen(f.c_str(), 1000, &edit, &content) == p::EditOpen::kOpen);
    CHECK(p::fileEditWrite(&edit, "linked", 6) == p::EditWrite::kInPlaceLinks);
    p::fileEditClose(&edit);
    CHECK(p::fileRead(twin.c_str(), &content) && content == "linked");
    DeleteFileA(twin.c_str());
  }
  CHECK(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  CHECK(p::fileEditOpen(f.c_str(), 1000, &edit, &content) == p::EditOpen::kReadOnly);
  CHECK(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL));
  CHECK(p::fileEditOpen(nowhere.c_str(), 1000, &edit, &content) == p::EditOpen::kUnreadable);

  DeleteFileA(f.c_str());
  RemoveDirectoryA(dir.c_str());

  // The console write reaches the standard output handle.
  std::string out = dir + "-console.txt";
  HANDLE h = CreateFileA(out.c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, h);
  p::consoleWrite("\nConexi\xF3n OK");
  SetStdHandle(STD_OUTPUT_HANDLE, old);
  CloseHandle(h);
  CHECK(p::fileRead(out.c_str(), &content) && content == "\nConexi\xF3n OK");
  DeleteFileA(out.c_str());
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  p::consoleWrite("no console: nothing happens");
  SetStdHandle(STD_OUTPUT_HANDLE, old);
}

int deviceLines = 0;
int absentLines = 0;
void countLine(const char* line) {
  ++deviceLines;
  if (std::strstr(line, "ausente")) ++absentLines;
}

// Wine has no joysticks, keys held or HID wheel bases here: every joystick absent (one log
// line each), no read, every key released, no pedal device; nothing of it blocks or fails.
void devices() {
  p::setMessageSink(&countLine);
  for (unsigned id = 0; id < p::kJoystickIds; ++id) {
    CHECK(!p::joystickAvailable(id));
    p::JoystickState s;
    s.x = 77;
    CHECK(!p::joystickRead(id, &s));
    CHECK(s.x == 77);
  }
  CHECK(absentLines == static_cast<int>(p::kJoystickIds) && deviceLines == absentLines);
  // No joystick to list, and the USB thread's enumeration never makes the caller wait.
  p::JoystickIdentity list[p::kJoystickIds];
  CHECK(p::joystickList(list, p::kJoystickIds) == 0);
  const unsigned changes = p::inputDevicesChanged();
  const double before = p::processClockMs();
  for (int i = 0; i < 1000; ++i) CHECK(p::inputDevicesChanged() == changes);
  CHECK(p::processClockMs() - before < 500);
  CHECK(p::joystickList(list, p::kJoystickIds) == 0);
  CHECK(!p::joystickAvailable(1000));
  CHECK(!p::joystickRead(1000, nullptr));
  int held = 0;
  for (int vk = 1; vk < 255; ++vk) held += p::keyDown(vk);
  CHECK(held == 0);
  p::setDeviceRoot("ignored");  // Linux only
  CHECK(p::enumeratePedalDevice(0) == nullptr);
  CHECK(p::enumeratePedalDevice(1) == nullptr);
  p::setMessageSink(nullptr);

  p::Thread t;
  int code = 0;
  CHECK(p::threadCreate(&t, [](void*) { Sleep(300); }, nullptr, &code));
  CHECK(!p::threadJoinFor(&t, 20));  // still running: stays joinable
  CHECK(t.handle != 0);
  CHECK(p::threadJoinFor(&t, 5000));
  CHECK(t.handle == 0);
}

}  // namespace

// A missing wave file leaves silence (no default sound stands in) and is reported as such;
// a stop with nothing playing is harmless.
std::atomic<int> soundFailures{0};
std::atomic<int> soundFailureKind{-1};
void onSoundFailure(p::SoundFailure what, const char*) {
  soundFailureKind = static_cast<int>(what);
  ++soundFailures;
}

void sound() {
  p::soundStop();
  p::soundPlay("no_such_sound_here.wav", &onSoundFailure);
  CHECK(soundFailures == 1);
  CHECK(soundFailureKind == static_cast<int>(p::SoundFailure::file));
  p::soundStop();
}

int main() {
  ipv4Text();
  sockets();
  threads();
  timing();
  files();
  devices();
  sound();
  SetLastError(1234);
  CHECK(p::lastErrorCode() == 1234);
  std::printf("platform: %s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
