#include "tools/sim/sim.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/profile.h"
#include "config/values.h"
#include "core/records.h"
#include "platform/platform.h"
#include "tools/sim/codec.h"
#include "tools/sim/pcap.h"

namespace zrn::sim {

namespace pf = zrn::platform;

namespace {

// The list tokens of a declaration: cut at "," and ":", runs of them count as one.
std::vector<std::string> tokens(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : v) {
    if (c == ',' || c == ':') {
      // Skipping empty tokens makes "A:1,,B:2" yield A, 1, B, 2. It also means that an empty field
      // inside a group vanishes and shifts the tokens after it.
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Names by channel of a list whose groups have `width` tokens ("[VOID]" stands alone).
std::vector<std::string> channelNames(const std::string& list, std::size_t width) {
  std::vector<std::string> names;
  const auto t = tokens(list);
  // The position in the result is the channel, so a void channel must still add an empty name.
  // With width 2, "LAMP:1,[VOID],FAN:1" gives LAMP, an empty name and FAN: the void takes one
  // token, the others two.
  for (std::size_t i = 0; i < t.size();) {
    if (equalsIgnoreCase(t[i], "[VOID]")) {
      names.emplace_back();
      ++i;
    } else {
      names.push_back(t[i]);
      i += width;
    }
  }
  return names;
}

// Reads numbered keys from 0 up and stops at the first one that is missing or VOID, so names after
// a gap in the numbering are not seen.
std::vector<std::string> virtualList(const IniFile& ini, int module, const char* family) {
  std::vector<std::string> names;
  for (int j = 0; j < 200; ++j) {
    char key[64];
    std::snprintf(key, sizeof key, "IP_%d_%s%d", module, family, j);
    std::string v = readText(ini, "VP_MAP_SETTINGS", key, "VOID");
    if (equalsIgnoreCase(v, "VOID")) break;
    names.push_back(v);
  }
  return names;
}

// Appends to a report line of `size` bytes whose first *used bytes are written; a line that
// would overflow is cut. A real function so that the compiler checks every format.
__attribute__((format(printf, 4, 5))) void appendf(char* line, std::size_t size, int* used, const char* fmt, ...) {
  // vsnprintf returns the length it wanted, not what it wrote, so *used can pass size. With size
  // 512 and 500 used, a text of 20 leaves *used at 520 and 11 characters in the line; every later
  // call then returns here, before size - *used could wrap around.
  if (*used < 0 || *used >= static_cast<int>(size)) return;
  va_list args;
  va_start(args, fmt);
  *used += std::vsnprintf(line + *used, size - static_cast<std::size_t>(*used), fmt, args);
  va_end(args);
}

// The outputs by signal name, as the configuration declares them: "LAMP1=1 FAN=511".
std::string namedOutputs(const ModuleSpec& d, const uint8_t* f, std::size_t n) {
  const int type = d.type;
  const OutputLayout o = outputLayout(type);
  // Every offset read below lies behind this check: a module without a layout, or a frame that is
  // short or has not come yet, gives an empty text.
  if (type < 0 || o.length == 0 || static_cast<int>(n) < o.length) return {};
  std::string out;
  char item[128];
  auto add = [&](const std::string& name, const char* value) {
    // An empty name is a void or undeclared channel and leaves no trace in the line.
    if (name.empty()) return;
    out += (out.empty() ? "" : " ") + name + "=" + value;
  };
  if (type == 99) {
    for (std::size_t i = 0; i < d.outBin.size() && i < 200; ++i) {
      // The 200 outputs start at 804, right behind the 200 input integers that buildInput puts at
      // bytes 4 to 803.
      std::snprintf(item, sizeof item, "%d", getInt(f, 804 + 4 * static_cast<int>(i)));
      add(d.outBin[i], item);
    }
  } else if (type == 100) {
    // The low half is at 12, the high half at 16. Each goes through uint32_t first; a negative
    // int32_t widened directly would fill the upper 32 bits with ones.
    const uint64_t bits = static_cast<uint32_t>(getInt(f, 12)) | (uint64_t{static_cast<uint32_t>(getInt(f, 16))} << 32);
    for (std::size_t i = 0; i < d.outBin.size() && i < 64; ++i) add(d.outBin[i], (bits >> i) & 1 ? "1" : "0");
    for (std::size_t i = 0; i < d.outFloat.size() && i < 10; ++i) {
      std::snprintf(item, sizeof item, "%.3f", getFloat(f, 60 + 4 * static_cast<int>(i)));
      add(d.outFloat[i], item);
    }
    // The precision limits the read to 20 bytes even when no zero ends the text in the frame.
    std::snprintf(item, sizeof item, "\"%.20s\"", reinterpret_cast<const char*>(f + 148));
    add(d.text, item);
  } else {
    // Bounded by both the declared names and the channels of the layout, so surplus names are
    // ignored and channels without a name are not shown.
    for (std::size_t c = 0; c < d.bo.size() && static_cast<int>(c) < o.boChannels; ++c)
      add(d.bo[c], outputBit(type, f, n, static_cast<int>(c)) ? "1" : "0");
    for (std::size_t c = 0; c < d.pwm.size() && static_cast<int>(c) < o.pwmCount; ++c) {
      std::snprintf(item, sizeof item, "%d", outputPwm(type, f, n, static_cast<int>(c)));
      add(d.pwm[c], item);
    }
    if (o.relayOffset >= 0) add(d.relay, outputRelay(type, f, n) ? "1" : "0");
    char text[24];
    if (outputText(type, f, n, text, sizeof text)) {
      std::snprintf(item, sizeof item, "\"%s\"", text);
      add(d.text, item);
    }
  }
  return out;
}

}  // namespace

// Modules come out with index equal to their position, which the replay relies on when it uses
// ReplayFrame::module as a subscript. On a failure inside the loop *out holds the modules read
// before the bad one; on an earlier failure it is untouched. The error pointer may be null.
bool readModules(const char* configPath, std::vector<ModuleSpec>* out, std::string* error) {
  IniFile ini;
  if (!ini.load(configPath)) {
    if (error) *error = std::string("cannot read ") + configPath;
    return false;
  }
  int count = readInt(ini, "HW_SETTINGS", "MODULE_NUMBER", 3);
  if (count < 1 || count > 14) {
    if (error) *error = "MODULE_NUMBER must be 1 to 14";
    return false;
  }
  out->clear();
  for (int i = 0; i < count; ++i) {
    char key[48];
    ModuleSpec m;
    m.index = i;
    std::snprintf(key, sizeof key, "IP_%d", i);
    m.address = readText(ini, "IP_SETTINGS", key, "ERROR");
    if (equalsIgnoreCase(m.address, "ERROR")) {
      if (error) *error = "module " + std::to_string(i) + ": no " + key + " in [IP_SETTINGS]";
      return false;
    }
    std::snprintf(key, sizeof key, "IP_%d_TYPE", i);
    m.type = readInt(ini, "VP_MAP_SETTINGS", key, 0);
    std::snprintf(key, sizeof key, "IP_%d_NAME", i);
    m.name = readText(ini, "VP_MAP_SETTINGS", key, "NONAME");
    // Only a target for the parser; the module keeps the address as text and start parses it
    // again.
    uint32_t a;
    // FAKE modules are never sent to: any address text will do, as for the library.
    if (m.type >= 0 && !pf::parseIPv4(m.address.c_str(), &a)) {
      if (error) *error = "module " + std::to_string(i) + ": no valid address in IP_" + std::to_string(i);
      return false;
    }
    // Types from 99 up take their port and signal lists from numbered keys. The others keep the
    // port ModuleSpec starts with and declare their channels in one list for each kind.
    if (m.type >= 99) {
      std::snprintf(key, sizeof key, "IP_%d_PORT", i);
      m.port = readInt(ini, "VP_MAP_SETTINGS", key, 1704);
      m.outBin = virtualList(ini, i, "OUTPUT_SIGNAL_BIN");
      m.outFloat = virtualList(ini, i, "OUTPUT_SIGNAL_FLOAT");
      const auto chars = virtualList(ini, i, "OUTPUT_SIGNAL_CHAR");
      // Only the first text signal is used, as the report shows a single text for each module.
      if (!chars.empty()) m.text = chars[0];
    } else {
      auto block = [&](const char* kind) {
        std::snprintf(key, sizeof key, "IP_%d_%s", i, kind);
        return readText(ini, "VP_MAP_SETTINGS", key, "");
      };
      m.bo = channelNames(block("BO"), 2);
      m.pwm = channelNames(block("PWM"), 2);
      m.relay = block("RELAY");
      m.text = block("CHAR");
    }
    out->push_back(m);
  }
  return true;
}

// Walks the capture twice: once to learn whether it holds host frames at all, then to number each
// answer by the host frames seen before it, counted over all modules. For host, A, host, host, B
// the answer A gets request 1 and B gets request 3. The request numbers never fall along the
// result, which serve needs.
std::vector<ReplayFrame> replayFrames(const std::vector<Datagram>& capture, const std::vector<ModuleSpec>& modules) {
  const std::size_t n = modules.size();
  std::vector<uint32_t> addr(n, 0);
  std::vector<bool> answers(n, false);
  for (std::size_t m = 0; m < n; ++m)
    answers[m] = frameLength(modules[m].type) != 0 && pf::parseIPv4(modules[m].address.c_str(), &addr[m]);
  // The host's frame to a module: to its address and port.
  auto isHostFrame = [&](const Datagram& d) {
    for (std::size_t m = 0; m < n; ++m)
      if (answers[m] && d.dstAddr == addr[m] && d.dstPort == modules[m].port) return true;
    return false;
  };
  uint64_t hostFrames = 0;
  // Without a single host frame the answers are kept with request 0, and setReplay then has them
  // played by the clock.
  bool anyHostFrame = false;
  for (const auto& d : capture) anyHostFrame = anyHostFrame || isHostFrame(d);
  std::vector<ReplayFrame> out;
  int64_t first = 0;
  for (const auto& d : capture) {
    if (isHostFrame(d)) {
      hostFrames += 1;
      continue;
    }
    // Two bytes at least, since byte 1 is read below as the module's index.
    if (d.dstPort != 1234 || d.payload.size() < 2) continue;
    int chosen = -1;
    for (std::size_t m = 0; m < n; ++m) {
      if (!answers[m] || addr[m] != d.srcAddr || d.srcPort != modules[m].port) continue;
      // Several modules may share an address and port. The first of them is taken, then replaced
      // by one whose index matches byte 1, so an answer with an odd index byte is still replayed.
      // The byte is compared as signed, the way buildInput writes it.
      if (chosen < 0 || static_cast<int8_t>(d.payload[1]) == modules[m].index) chosen = static_cast<int>(m);
    }
    if (chosen < 0) continue;
    // An answer before the first host frame of the capture (it began while the cabin ran)
    // has no frame to follow.
    if (anyHostFrame && hostFrames == 0) continue;
    // Times count from the first answer kept, not from the start of the capture, so that one gets
    // 0.
    if (out.empty()) first = d.timeUs;
    out.push_back(ReplayFrame{modules[static_cast<std::size_t>(chosen)].index, d.timeUs - first, d.payload, hostFrames});
  }
  return out;
}

// One simulated module: its sockets and thread, the input values set by the caller, and what was
// received and sent.
struct Simulator::Module {
  ModuleSpec decl;
  pf::Socket sock = pf::kInvalidSocket;
  // Opened by serve on the first answer that needs the wrongAddress fault, then reused until stop.
  pf::Socket wrongSock = pf::kInvalidSocket;
  pf::Endpoint self;
  pf::Thread thread;
  // The thread gets only a Module pointer and reaches the simulator through this.
  Simulator* owner = nullptr;
  // Guarded by Impl::mu.
  Faults faults;
  // biSet marks the channels the caller has forced and biValue holds their states; channels
  // outside biSet follow the scenario.
  uint64_t biValue = 0, biSet = 0;
  int16_t ai[20] = {};
  uint32_t aiSet = 0;
  int32_t vint[200] = {};
  uint64_t vbits = 0;
  float vfloat[10] = {};
  uint8_t extra[kVirtualInts] = {};
  bool extraSet[kVirtualInts] = {};
  uint64_t received = 0, answered = 0;
  std::vector<uint8_t> last;
  std::vector<std::vector<uint8_t>> recorded;
  // Zero until recordOutputs is called, so nothing is kept by default.
  std::size_t recordCap = 0;
  double lastClock = 0;
  uint32_t rng = 0;
  std::vector<SentAnswer> sent;       // with tracing on
  // At most one answer waits here: serve holds back another only while this is empty.
  std::vector<uint8_t> held;          // an answer held back by the reorder fault
  uint64_t heldRequest = 0;
};

// State common to all threads. mu guards the counters, values and histories; seen is notified
// after a received frame or command, and by stop.
struct Simulator::Impl {
  mutable pf::Mutex mu;
  mutable pf::CondVar seen;
  // Atomic because the thread loops test it without taking mu.
  std::atomic<bool> stopping{false};
  bool running = false;
  bool scenario = true;
  bool trace = false;
  pf::Socket cmdSock = pf::kInvalidSocket;
  pf::Endpoint cmdSelf;
  pf::Thread cmdThread;
  int commands = 0;
  std::vector<uint8_t> lastCommand;
  std::vector<std::vector<uint8_t>> commandHistory;  // the first kCommandHistory ones
  // Replay: frames to play, where the host sends from, how far the replay got.
  std::vector<ReplayFrame> replay;
  // Read by start to decide on a replay thread and by serve to silence the ordinary answers.
  bool replaying = false;
  // Sender of the first frame any module received; 0 while none has come, which keeps runReplay
  // waiting.
  uint32_t hostAddr = 0;
  // Also counts frames that are skipped or given up, otherwise replayDone could stay false for
  // good.
  std::size_t replayed = 0;
  pf::Thread replayThread;
  // Frames that follow a host frame, in order, the next of them to send and the host frames
  // the modules received so far; the others are the replay thread's, played by the clock.
  std::vector<const ReplayFrame*> paced;
  std::size_t pacedNext = 0;
  uint64_t hostFrames = 0;
  // Like paced, these point into replay, so that vector must not change while they are in use.
  std::vector<const ReplayFrame*> timed;
};

// Each module is allocated on its own so that the pointer its thread holds stays valid. The
// generator is seeded from the index alone, so the same declaration draws the same faults in every
// run: index 0 starts at 0x9E3779B8.
Simulator::Simulator(std::vector<ModuleSpec> modules) : modules_(std::move(modules)), impl_(new Impl) {
  for (auto& decl : modules_) {
    auto m = std::make_unique<Module>();
    m->decl = decl;
    m->owner = this;
    m->rng = 0x9E3779B9u ^ static_cast<uint32_t>(decl.index * 7919 + 1);
    state_.push_back(std::move(m));
  }
}

Simulator::~Simulator() { stop(); }

// at() throws std::out_of_range for an unknown module; a negative number becomes a huge subscript
// in the cast and throws too. The accessors below behave the same way.
const ModuleSpec& Simulator::module(int m) const { return modules_.at(static_cast<std::size_t>(m)); }

namespace {

// Resets the handle, so closing twice does nothing and stop can run on a half-started simulator.
void closeSocket(pf::Socket& s) {
  if (s != pf::kInvalidSocket) {
    pf::socketShutdown(s);
    pf::socketClose(s);
    s = pf::kInvalidSocket;
  }
}

// Returns kInvalidSocket on failure, with the reason if error is not null. Port 0 leaves the
// choice of a port to the system.
pf::Socket bindTo(uint32_t addr, int port, std::string* error, const char* what) {
  pf::Socket s = pf::udpSocket();
  if (s == pf::kInvalidSocket) {
    if (error) *error = std::string("cannot create a socket for ") + what;
    return s;
  }
  pf::socketReuseAddress(s);
  pf::Endpoint e{addr, static_cast<uint16_t>(port)};
  if (!pf::socketBind(s, e)) {
    char text[16];
    pf::formatIPv4(addr, text);
    // The error number is read before socketClose, which may overwrite it.
    if (error)
      *error = std::string("cannot bind ") + what + " to " + text + ":" + std::to_string(port) +
               " (error " + std::to_string(pf::socketLastError()) + ")";
    pf::socketClose(s);
    return pf::kInvalidSocket;
  }
  return s;
}

// Wakes a thread blocked in a receive on that endpoint.
void wake(const pf::Endpoint& e) {
  // The single byte makes the blocking receive return. The caller must have set stopping first:
  // the loops test it right after the receive and leave without counting this datagram.
  pf::Socket s = pf::udpSocket();
  if (s == pf::kInvalidSocket) return;
  uint8_t b = 0;
  pf::socketSendTo(s, &b, 1, e);
  pf::socketClose(s);
}

}  // namespace

// Binds all sockets before it creates the first thread, so a port in use is reported before
// anything answers, and a replay can send from another module's socket. Every failure goes through
// stop, which undoes what was done so far.
bool Simulator::start(std::string* error) {
  if (impl_->running) return true;
  impl_->stopping = false;
  for (auto& m : state_) {
    if (frameLength(m->decl.type) == 0) continue;  // FAKE, or no layout: nothing to answer
    uint32_t addr = 0;
    pf::parseIPv4(m->decl.address.c_str(), &addr);
    m->self = pf::Endpoint{addr, static_cast<uint16_t>(m->decl.port)};
    m->sock = bindTo(addr, m->decl.port, error, m->decl.name.c_str());
    if (m->sock == pf::kInvalidSocket) {
      stop();
      return false;
    }
  }
  if (listenCommands_) {
    // The last module of type 5 or 8 in the list gives the address. With none of them cmdSelf.addr
    // stays 0 and no command socket is opened.
    for (auto& m : state_)
      if (m->decl.type == 5 || m->decl.type == 8) pf::parseIPv4(m->decl.address.c_str(), &impl_->cmdSelf.addr);
    if (impl_->cmdSelf.addr != 0) {
      impl_->cmdSelf.port = 1510;
      impl_->cmdSock = bindTo(impl_->cmdSelf.addr, 1510, error, "the command channel");
      if (impl_->cmdSock == pf::kInvalidSocket) {
        stop();
        return false;
      }
    }
  }
  impl_->running = true;
  for (auto& m : state_) {
    if (m->sock == pf::kInvalidSocket) continue;
    int code = 0;
    if (!pf::threadCreate(&m->thread, &Simulator::run, m.get(), &code)) {
      if (error) *error = "cannot start a thread (" + std::to_string(code) + ")";
      stop();
      return false;
    }
  }
  if (impl_->replaying) {
    int code = 0;
    if (!pf::threadCreate(&impl_->replayThread, &Simulator::runReplay, this, &code)) {
      if (error) *error = "cannot start a thread (" + std::to_string(code) + ")";
      stop();
      return false;
    }
  }
  if (impl_->cmdSock != pf::kInvalidSocket) {
    int code = 0;
    if (!pf::threadCreate(&impl_->cmdThread, &Simulator::runCommands, this, &code)) {
      if (error) *error = "cannot start a thread (" + std::to_string(code) + ")";
      stop();
      return false;
    }
  }
  return true;
}

// Sets the flag before waking the threads, as a woken thread that still saw it false would go back
// to its receive. Each part is tested for existence because start calls this after a partial setup
// and the destructor calls it in any state.
void Simulator::stop() {
  impl_->stopping = true;
  for (auto& m : state_) {
    if (m->thread.handle != 0) {
      wake(m->self);
      pf::threadJoin(&m->thread);
    }
    closeSocket(m->sock);
    closeSocket(m->wrongSock);
  }
  if (impl_->replayThread.handle != 0) {
    {
      // The replay thread waits on seen and not on a socket. Notifying under the lock keeps the
      // signal from falling between its test of stopping and its wait.
      pf::LockGuard g(impl_->mu);
      impl_->seen.notifyAll();
    }
    pf::threadJoin(&impl_->replayThread);
  }
  if (impl_->cmdThread.handle != 0) {
    wake(impl_->cmdSelf);
    pf::threadJoin(&impl_->cmdThread);
  }
  closeSocket(impl_->cmdSock);
  impl_->running = false;
}

void Simulator::run(void* arg) {
  auto* m = static_cast<Module*>(arg);
  m->owner->serve(*m);
}

void Simulator::runReplay(void* arg) {
  auto* self = static_cast<Simulator*>(arg);
  Impl& im = *self->impl_;
  uint32_t host = 0;
  {
    // The first frame of the host starts the clock of the replay.
    pf::LockGuard g(im.mu);
    while (!im.stopping && im.hostAddr == 0) im.seen.wait(im.mu, 50);
    // Still 0 if stop ended the wait, but the loop below tests stopping before it sends anything.
    host = im.hostAddr;
  }
  const double start = pf::processClockMs();
  // Shifts the timeline so the first timed frame leaves at once: frames at 2000000 and 2250000 us
  // go out at start and start + 250 ms.
  const double firstAt = im.timed.empty() ? 0 : static_cast<double>(im.timed.front()->atUs) / 1000.0;
  for (std::size_t i = 0; i < im.timed.size() && !im.stopping; ++i) {
    const ReplayFrame& f = *im.timed[i];
    // Computed from the common start and not from the previous send, so lateness does not add up
    // over a long replay.
    const double due = start + static_cast<double>(f.atUs) / 1000.0 - firstAt;
    // Sleeps in slices of at most 5 ms so that stop is noticed soon. With 12.4 ms left the sleeps
    // are about 5, 5 and 2 ms, then zero-length ones until the frame is due.
    for (double left = due - pf::processClockMs(); left > 0 && !im.stopping; left = due - pf::processClockMs())
      pf::sleepMs(left > 5 ? 5 : (left >= 1 ? static_cast<uint32_t>(left) : 0));
    if (im.stopping) break;
    Module& m = *self->state_.at(static_cast<std::size_t>(f.module));
    pf::socketSendTo(m.sock, f.bytes.data(), f.bytes.size(),
                     pf::Endpoint{host, static_cast<uint16_t>(self->hostPort_)});
    pf::LockGuard g(im.mu);
    // Counted whatever the send returned, so the replay reaches its end even if sends fail.
    m.answered += 1;
    im.replayed += 1;
  }
}

// Must run before start, which creates the replay thread only if replaying is already set. Frames
// with a request number wait for that host frame, the others go by the clock. The paced ones must
// come in rising request order, as serve walks them with one index that never goes back.
void Simulator::setReplay(std::vector<ReplayFrame> frames) {
  pf::LockGuard g(impl_->mu);
  Impl& im = *impl_;
  im.replay = std::move(frames);
  im.replaying = true;
  im.replayed = 0;
  im.paced.clear();
  im.pacedNext = 0;
  im.hostFrames = 0;
  im.timed.clear();
  // The pointers are taken after the move into im.replay, whose elements then stay where they are.
  for (const ReplayFrame& f : im.replay) {
    if (f.module < 0 || static_cast<std::size_t>(f.module) >= modules_.size()) im.replayed += 1;  // not ours
    else if (f.request > 0) im.paced.push_back(&f);
    else im.timed.push_back(&f);
  }
}

bool Simulator::replayDone() const {
  pf::LockGuard g(impl_->mu);
  // An empty replay is done at once.
  return impl_->replayed >= impl_->replay.size();
}

bool Simulator::hostQuietFor(double ms) const {
  pf::LockGuard g(impl_->mu);
  double last = 0;
  for (const auto& m : state_) last = m->lastClock > last ? m->lastClock : last;
  return last > 0 && pf::processClockMs() - last > ms;
}

void Simulator::runCommands(void* arg) {
  auto* self = static_cast<Simulator*>(arg);
  Impl& im = *self->impl_;
  // At most 64 bytes of a command are kept.
  uint8_t buf[64];
  while (!im.stopping) {
    int n = pf::socketRecvFrom(im.cmdSock, buf, sizeof buf, nullptr, nullptr);
    if (im.stopping) break;
    if (n < 0) {
      // Keeps a receive that fails again and again from using up a processor core.
      pf::sleepMs(1);
      continue;
    }
    pf::LockGuard g(im.mu);
    im.commands += 1;
    im.lastCommand.assign(buf, buf + n);
    // The history stops growing at its limit, while lastCommand and the count go on.
    if (im.commandHistory.size() < Simulator::kCommandHistory) im.commandHistory.push_back(im.lastCommand);
    im.seen.notifyAll();
  }
}

// Fills the whole frame of len bytes from the module's guarded values, so serve calls it with the
// lock held.
void Simulator::buildInput(Module& m, uint8_t* f, int len) {
  std::memset(f, 0, static_cast<std::size_t>(len));
  // The caller's raw bytes go in first: the header and the regular fields are written over them,
  // so they show only where the layout leaves room.
  for (int i = 0; i < len; ++i)
    if (m.extraSet[i]) f[i] = m.extra[i];
  f[0] = 0;
  f[1] = static_cast<uint8_t>(static_cast<int8_t>(m.decl.index));
  const int type = m.decl.type;
  const double t = pf::processClockMs();
  if (type == 99) {
    for (int n = 0; n < 200; ++n) putInt(f, 4 + 4 * n, m.vint[n]);
    return;
  }
  if (type == 100) {
    // Low half first: virtual bit 33 appears as bit 1 of the word at 8.
    putInt(f, 4, static_cast<int32_t>(m.vbits & 0xFFFFFFFFu));
    putInt(f, 8, static_cast<int32_t>(m.vbits >> 32));
    for (int n = 0; n < 10; ++n) putFloat(f, 20 + 4 * n, m.vfloat[n]);
    return;
  }
  InputLayout in = inputLayout(type);
  uint64_t bits = 0;
  // A square wave for each channel, toggling every 500, 1000, 1500 or 2000 ms by n % 4 and shifted
  // by n. At 1200 ms channel 0 gives 2 + 0, even, so off; channel 3 gives 0 + 3, odd, so on.
  if (impl_->scenario)
    for (int n = 0; n < in.biWords * 16; ++n)
      if (((static_cast<long long>(t) / (500 * (n % 4 + 1))) + n) & 1) bits |= uint64_t{1} << n;
  // Forced channels win over the scenario: bits 1100 with biSet 0110 and biValue 0010 become 1010.
  bits = (bits & ~m.biSet) | (m.biValue & m.biSet);
  for (int w = 0; w < in.biWords; ++w) putWord(f, in.biOffset[w], static_cast<uint16_t>(bits >> (16 * w)));
  for (int c = 0; c < in.aiCount; ++c) {
    int16_t raw = 0;
    if (m.aiSet & (1u << c)) {
      raw = m.ai[c];
    } else if (impl_->scenario) {
      // Triangle of 4 s, each channel a little behind the one before.
      double phase = (static_cast<long long>(t) + 300 * c) % 4000 / 2000.0;
      // For channel 0, 1000 ms gives phase 0.5 and half of fullScale on the way up; 3000 ms gives
      // 1.5 and again half on the way down.
      double tri = phase <= 1 ? phase : 2 - phase;
      raw = static_cast<int16_t>(tri * in.fullScale);
    }
    // While tracing, the first analog channel carries the request number in place of any forced or
    // scenario value, so a value the host read can be traced to its request. The result stays
    // within 1 to 30000 and fits int16_t: request 1 gives 2, request 30000 gives 1.
    if (c == 0 && impl_->trace) raw = static_cast<int16_t>(1 + m.received % 30000);
    putWord(f, in.aiOffset + 2 * c, static_cast<uint16_t>(raw));
  }
}

namespace {
// A share 0..1 decided on the module's own generator (called with the simulator's lock held).
bool chance(uint32_t& rng, double share) {
  // A share of zero does not advance the generator, so a fault that is off leaves the sequence of
  // the others unchanged.
  if (share <= 0) return false;
  rng = rng * 1664525u + 1013904223u;
  // The upper 24 bits divided by 2^24 lie from 0 to just below 1, so a share of 1 always hits.
  return (rng >> 8) / 16777216.0 < share;
}
}  // namespace

// Sends one datagram of the module and records it when tracing.
int Simulator::sendAnswer(Module& m, pf::Socket out, const uint8_t* data, std::size_t len, const pf::Endpoint& host,
                          uint64_t request) {
  // Sent without the lock, which is taken below just for the record; serve therefore calls this
  // with mu released.
  const int sent = pf::socketSendTo(out, data, len, host);
  if (sent > 0 && impl_->trace) {
    const InputLayout in = inputLayout(m.decl.type);
    // Leaves out modules without analog channels and keeps getWord inside a datagram cut to 5
    // bytes by the shortFrames fault.
    if (in.aiCount > 0 && static_cast<std::size_t>(in.aiOffset + 2) <= len) {
      pf::LockGuard g(impl_->mu);
      m.sent.push_back(SentAnswer{request, static_cast<int16_t>(getWord(data, in.aiOffset))});
    }
  }
  return sent;
}

// Handles one host frame per turn. Everything that needs shared state, from the fault draws to the
// contents of the answer, is settled in one locked section; sleeping and sending follow without
// the lock, so a slow module does not hold up the others.
void Simulator::serve(Module& m) {
  uint8_t buf[2048];
  uint8_t answer[kVirtualInts];
  const int len = frameLength(m.decl.type);
  while (!impl_->stopping) {
    pf::Endpoint from;
    int n = pf::socketRecvFrom(m.sock, buf, sizeof buf, &from, nullptr);
    if (impl_->stopping) break;
    if (n < 0) {
      pf::sleepMs(1);
      continue;
    }
    Faults f;
    bool drop = false, hold = false, extraGarbage = false;
    uint64_t request = 0;
    // Recorded answers to send for this frame (a recording rarely holds more than two).
    constexpr std::size_t kReplayBurst = 16;
    const ReplayFrame* replayNow[kReplayBurst];
    std::size_t replayCount = 0;
    uint8_t junk[64];
    {
      pf::LockGuard g(impl_->mu);
      m.received += 1;
      request = m.received;
      m.last.assign(buf, buf + n);
      if (m.recorded.size() < m.recordCap) m.recorded.push_back(m.last);
      m.lastClock = pf::processClockMs();
      if (impl_->hostAddr == 0) impl_->hostAddr = from.addr;
      // A copy, so a setFaults call during the sends below takes effect with the next frame.
      f = m.faults;
      if (impl_->replaying) {
        // The answers recorded after this host frame (of any module) go out at once: the
        // capture timed them when the host read them, not when the modules sent them, so a
        // recorded delay would include the host's wait and land them at the edge of its next
        // read. An answer the host read only after a later frame waits for that frame, so a
        // late answer is late again.
        f.silent = true;
        Impl& im = *impl_;
        // Counts from 1 over all modules, the same numbering replayFrames gives to request.
        const uint64_t k = ++im.hostFrames;
        // Answers beyond the burst of an earlier frame are given up.
        while (im.pacedNext < im.paced.size() && im.paced[im.pacedNext]->request < k) ++im.pacedNext, ++im.replayed;
        // With 20 answers recorded after frame 5, 16 go out on frame 5; on frame 6 the loop above
        // skips the other 4 and counts them as replayed.
        while (im.pacedNext < im.paced.size() && im.paced[im.pacedNext]->request == k && replayCount < kReplayBurst)
          replayNow[replayCount++] = im.paced[im.pacedNext++];
      }
      drop = chance(m.rng, f.dropShare);
      // An answerFrom of 3 leaves frames 1 and 2 unanswered.
      if (!f.silent && !drop && m.received >= static_cast<uint64_t>(f.answerFrom)) {
        // Random bytes over the full length, the index byte included.
        if (f.garbage) {
          for (int i = 0; i < len; ++i) {
            m.rng = m.rng * 1664525u + 1013904223u;
            answer[i] = static_cast<uint8_t>(m.rng >> 24);
          }
        } else {
          buildInput(m, answer, len);
        }
        // No share is drawn while an answer is already held, so the next answer sent releases it
        // and the delay is one answer.
        hold = m.held.empty() && chance(m.rng, f.reorderShare);
        extraGarbage = chance(m.rng, f.garbageShare);
        // Drawn here for every answer, needed or not, because the generator may be used only under
        // the lock.
        for (uint8_t& b : junk) {
          m.rng = m.rng * 1664525u + 1013904223u;
          b = static_cast<uint8_t>(m.rng >> 24);
        }
      } else {
        // From here on drop means no ordinary answer, whatever the cause: a silent module, a
        // replay, a drawn loss or a frame before answerFrom.
        drop = true;
      }
      // Comes before the answer is sent: a caller woken in waitFrames knows the frame arrived, not
      // that the answer is out.
      impl_->seen.notifyAll();
    }
    if (replayCount > 0) {
      // Answers go to the sender's address but to the configured host port, not to the port the
      // frame came from.
      const pf::Endpoint host{from.addr, static_cast<uint16_t>(hostPort_)};
      for (std::size_t i = 0; i < replayCount; ++i) {
        // From the socket of the module that sent it, which need not be this one.
        Module& sender = *state_[static_cast<std::size_t>(replayNow[i]->module)];
        pf::socketSendTo(sender.sock, replayNow[i]->bytes.data(), replayNow[i]->bytes.size(), host);
      }
      pf::LockGuard g(impl_->mu);
      for (std::size_t i = 0; i < replayCount; ++i) state_[static_cast<std::size_t>(replayNow[i]->module)]->answered += 1;
      impl_->replayed += replayCount;
    }
    if (drop) continue;
    // Sleeps on this module's own thread, so its further frames queue in the socket and are
    // answered late as well.
    if (f.delayMs > 0) pf::sleepMs(static_cast<uint32_t>(f.delayMs));
    pf::Socket out = m.sock;
    if (f.wrongAddress) {
      if (m.wrongSock == pf::kInvalidSocket) {
        // Another host of the loopback net: the address differs from the configured one.
        uint32_t other = m.self.addr ^ 0x80000000u;  // network order: flips the last byte's top bit
        m.wrongSock = bindTo(other, 0, nullptr, "");
      }
      // If that address cannot be bound, the answer still leaves from the regular socket.
      if (m.wrongSock != pf::kInvalidSocket) out = m.wrongSock;
    }
    pf::Endpoint host{from.addr, static_cast<uint16_t>(hostPort_)};
    const std::size_t answerLen = f.shortFrames ? 5 : static_cast<std::size_t>(len);
    // With request 7 held and 8 answered, the host sees 8 and then 7. The continue also skips the
    // duplicates, the extra garbage and the answered count for the held one.
    if (hold) {  // goes out after the next answer
      m.held.assign(answer, answer + answerLen);
      m.heldRequest = request;
      continue;
    }
    int sent = sendAnswer(m, out, answer, answerLen, host, request);
    // Extra copies beyond the first, left out of the trace and of the answered count.
    for (int copy = 0; copy < f.duplicates; ++copy) pf::socketSendTo(out, answer, answerLen, host);
    if (!m.held.empty()) {
      // Traced under the request it was built for, not the one being handled now.
      sendAnswer(m, out, m.held.data(), m.held.size(), host, m.heldRequest);
      m.held.clear();
    }
    if (extraGarbage) {
      // Random bytes, the module's index in byte 1 for a share of them so that some pass
      // the receiver's check and reach the decoder.
      if (junk[0] < 64) junk[1] = static_cast<uint8_t>(m.decl.index);
      sendAnswer(m, out, junk, static_cast<std::size_t>(len) < sizeof junk ? static_cast<std::size_t>(len) : sizeof junk,
                 host, request);
    }
    if (sent > 0) {
      pf::LockGuard g(impl_->mu);
      m.answered += 1;
    }
  }
}

void Simulator::traceRequests(bool on) {
  pf::LockGuard g(impl_->mu);
  // Turning tracing off keeps the answers recorded so far.
  impl_->trace = on;
}

std::vector<SentAnswer> Simulator::sentAnswers(int m) const {
  pf::LockGuard g(impl_->mu);
  // Returns a copy, so the caller can read it while the module's thread goes on adding.
  return state_.at(static_cast<std::size_t>(m))->sent;
}

void Simulator::setScenario(bool on) {
  pf::LockGuard g(impl_->mu);
  impl_->scenario = on;
}

void Simulator::setDigitalInput(int m, int channel, bool on) {
  // The states are bits of one uint64_t, and a shift by 64 or more would be undefined. Other
  // channels are ignored without a word, unlike an unknown module, which throws.
  if (channel < 0 || channel >= 64) return;
  pf::LockGuard g(impl_->mu);
  Module& x = *state_.at(static_cast<std::size_t>(m));
  uint64_t bit = uint64_t{1} << channel;
  // The channel stays forced from now on; setting it to false does not hand it back to the
  // scenario.
  x.biSet |= bit;
  x.biValue = on ? (x.biValue | bit) : (x.biValue & ~bit);
}

void Simulator::setAnalogInput(int m, int channel, int16_t raw) {
  if (channel < 0 || channel >= 20) return;
  pf::LockGuard g(impl_->mu);
  Module& x = *state_.at(static_cast<std::size_t>(m));
  x.ai[channel] = raw;
  x.aiSet |= 1u << channel;
}

void Simulator::setVirtualInt(int m, int n, int32_t v) {
  // These values reach the host only in frames of type 99, the virtual bits and floats only in
  // those of type 100.
  if (n < 0 || n >= 200) return;
  pf::LockGuard g(impl_->mu);
  state_.at(static_cast<std::size_t>(m))->vint[n] = v;
}

void Simulator::setVirtualBit(int m, int n, bool on) {
  if (n < 0 || n >= 64) return;
  pf::LockGuard g(impl_->mu);
  Module& x = *state_.at(static_cast<std::size_t>(m));
  uint64_t bit = uint64_t{1} << n;
  x.vbits = on ? (x.vbits | bit) : (x.vbits & ~bit);
}

void Simulator::setVirtualFloat(int m, int n, float v) {
  if (n < 0 || n >= 10) return;
  pf::LockGuard g(impl_->mu);
  state_.at(static_cast<std::size_t>(m))->vfloat[n] = v;
}

void Simulator::setInputByte(int m, int offset, uint8_t v) {
  // Bytes 0 and 1 are refused because buildInput writes them itself. An offset beyond the module's
  // frame length is stored but never sent.
  if (offset < 2 || offset >= kVirtualInts) return;
  pf::LockGuard g(impl_->mu);
  Module& x = *state_.at(static_cast<std::size_t>(m));
  x.extra[offset] = v;
  x.extraSet[offset] = true;
}

void Simulator::setFaults(int m, const Faults& f) {
  pf::LockGuard g(impl_->mu);
  // Replaces the whole set: a fault left at its default in f is switched off.
  state_.at(static_cast<std::size_t>(m))->faults = f;
}

uint64_t Simulator::framesReceived(int m) const {
  pf::LockGuard g(impl_->mu);
  return state_.at(static_cast<std::size_t>(m))->received;
}

uint64_t Simulator::framesAnswered(int m) const {
  pf::LockGuard g(impl_->mu);
  return state_.at(static_cast<std::size_t>(m))->answered;
}

std::vector<uint8_t> Simulator::lastOutput(int m) const {
  pf::LockGuard g(impl_->mu);
  return state_.at(static_cast<std::size_t>(m))->last;
}

// Starts a new recording of the next maxFrames host frames and drops the earlier one. The outer
// vector is reserved here so that serve does not have to grow it.
void Simulator::recordOutputs(int m, std::size_t maxFrames) {
  pf::LockGuard g(impl_->mu);
  Module& mod = *state_.at(static_cast<std::size_t>(m));
  mod.recordCap = maxFrames;
  mod.recorded.clear();
  mod.recorded.reserve(maxFrames);
}

std::vector<std::vector<uint8_t>> Simulator::recordedOutputs(int m) const {
  pf::LockGuard g(impl_->mu);
  return state_.at(static_cast<std::size_t>(m))->recorded;
}

double Simulator::lastOutputClockMs(int m) const {
  pf::LockGuard g(impl_->mu);
  return state_.at(static_cast<std::size_t>(m))->lastClock;
}

// count is a total since construction, not frames from now on, so to wait for a new one pass
// framesReceived + 1. If the total is already reached it returns true even with a timeout of 0.
bool Simulator::waitFrames(int m, uint64_t count, int timeoutMs) const {
  // One fixed deadline, since frames of other modules and commands also wake the wait and would
  // otherwise extend it.
  const double end = pf::processClockMs() + timeoutMs;
  pf::LockGuard g(impl_->mu);
  const Module& x = *state_.at(static_cast<std::size_t>(m));
  while (x.received < count) {
    double left = end - pf::processClockMs();
    if (left <= 0) return false;
    // The cast cuts fractions, so 0.4 ms left would become a wait of 0 and a busy loop; adding 1
    // rounds it up.
    impl_->seen.wait(impl_->mu, static_cast<uint32_t>(left) + 1);
  }
  return true;
}

int Simulator::commandCount() const {
  pf::LockGuard g(impl_->mu);
  return impl_->commands;
}

std::vector<uint8_t> Simulator::lastCommand() const {
  pf::LockGuard g(impl_->mu);
  return impl_->lastCommand;
}

std::vector<std::vector<uint8_t>> Simulator::commands() const {
  pf::LockGuard g(impl_->mu);
  return impl_->commandHistory;
}

std::string Simulator::describe() const {
  std::string out;
  pf::LockGuard g(impl_->mu);
  for (const auto& mp : state_) {
    const Module& m = *mp;
    char line[512];
    int type = m.decl.type;
    // A very long name can take k past the buffer; appendf then adds nothing and the cut line is
    // still printed.
    int k = std::snprintf(line, sizeof line, "module %2d %-16s type %3d %-15s frames %llu answered %llu",
                          m.decl.index, m.decl.name.c_str(), type, m.decl.address.c_str(),
                          static_cast<unsigned long long>(m.received),
                          static_cast<unsigned long long>(m.answered));
    // May be null while nothing has been received; the length tests here and in namedOutputs come
    // before any read.
    const uint8_t* f = m.last.data();
    const std::size_t n = m.last.size();
    OutputLayout o = outputLayout(type);
    if (type < 0 || o.length == 0) {
      appendf(line, sizeof line, &k, "  (no frames: %s)", type < 0 ? "FAKE" : "no layout");
    } else if (static_cast<int>(n) < o.length) {
      // Nothing is added before the first frame; a frame shorter than the layout is named and not
      // decoded.
      appendf(line, sizeof line, &k, "%s", n == 0 ? "" : "  (short frame)");
    } else if (type == 99) {
      appendf(line, sizeof line, &k, "  OUT");
      // The first 8 of the 200 integers; the rest appear only if they are named, through
      // namedOutputs.
      for (int i = 0; i < 8; ++i) appendf(line, sizeof line, &k, " %d", getInt(f, 804 + 4 * i));
    } else if (type == 100) {
      // High half first, so both print as one 64-bit hexadecimal number.
      appendf(line, sizeof line, &k, "  BITS %08x%08x FLOAT %.3f %.3f %.3f TEXT \"%.20s\"", static_cast<unsigned>(getInt(f, 16)),
          static_cast<unsigned>(getInt(f, 12)), getFloat(f, 60), getFloat(f, 64), getFloat(f, 68),
          reinterpret_cast<const char*>(f + 148));
    } else {
      appendf(line, sizeof line, &k, "  BO ");
      for (int c = 0; c < o.boChannels; ++c) appendf(line, sizeof line, &k, "%d", outputBit(type, f, n, c));
      if (o.pwmCount) {
        appendf(line, sizeof line, &k, "  PWM");
        for (int c = 0; c < o.pwmCount; ++c) appendf(line, sizeof line, &k, " %d", outputPwm(type, f, n, c));
      }
      if (o.relayOffset >= 0) appendf(line, sizeof line, &k, "  RELAY %d", outputRelay(type, f, n));
      char text[24];
      if (outputText(type, f, n, text, sizeof text)) appendf(line, sizeof line, &k, "  TEXT \"%s\"", text);
    }
    out += line;
    // Added to the string and not to line, so long signal lists are not cut at 512 bytes.
    const std::string names = namedOutputs(m.decl, f, n);
    if (!names.empty()) out += "  [" + names + "]";
    out += '\n';
  }
  return out;
}

}  // namespace zrn::sim
