// Wave sound on ALSA. The ALSA library is loaded when the first sound starts, so the
// library runs (silently) on machines without it. One player thread owns the device: the
// caller only posts a request, so a slow or missing device never holds the caller.
#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

// The few ALSA entry points used, with the library's documented signatures and constants.
struct Pcm;
using PcmOpenFn = int (*)(Pcm**, const char*, int, int);
using PcmSetParamsFn = int (*)(Pcm*, int, int, unsigned, unsigned, int, unsigned);
using PcmWriteFn = long (*)(Pcm*, const void*, unsigned long);
using PcmRecoverFn = int (*)(Pcm*, int, int);
using PcmPlainFn = int (*)(Pcm*);
using ErrorHandlerFn = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandlerFn = int (*)(ErrorHandlerFn);
constexpr int kStreamPlayback = 0;
constexpr int kOpenNonBlocking = 1;  // a busy or stuck device answers "try again", never blocks
constexpr int kFormatU8 = 1;
constexpr int kFormatS16LE = 2;
constexpr int kAccessInterleaved = 3;
constexpr unsigned kLatencyUs = 100000;
constexpr std::size_t kMaxWaveBytes = 64u << 20;

struct Alsa {
  bool loaded = false;
  PcmOpenFn open = nullptr;
  PcmSetParamsFn setParams = nullptr;
  PcmWriteFn write = nullptr;
  PcmRecoverFn recover = nullptr;
  PcmPlainFn drop = nullptr;
  PcmPlainFn close = nullptr;
};

// ALSA reports its own errors on standard error; the library reports them in its log.
void quietErrors(const char*, int, const char*, int, const char*, ...) {}

// Loaded once, on the player thread; never unloaded (the thread may use it up to exit).
const Alsa& alsa() {
  static const Alsa a = [] {
    Alsa r;
    void* h = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h) return r;
    r.open = reinterpret_cast<PcmOpenFn>(dlsym(h, "snd_pcm_open"));
    r.setParams = reinterpret_cast<PcmSetParamsFn>(dlsym(h, "snd_pcm_set_params"));
    r.write = reinterpret_cast<PcmWriteFn>(dlsym(h, "snd_pcm_writei"));
    r.recover = reinterpret_cast<PcmRecoverFn>(dlsym(h, "snd_pcm_recover"));
    r.drop = reinterpret_cast<PcmPlainFn>(dlsym(h, "snd_pcm_drop"));
    r.close = reinterpret_cast<PcmPlainFn>(dlsym(h, "snd_pcm_close"));
    if (auto quiet = reinterpret_cast<SetErrorHandlerFn>(dlsym(h, "snd_lib_error_set_handler"))) quiet(&quietErrors);
    r.loaded = r.open && r.setParams && r.write && r.recover && r.drop && r.close;
    return r;
  }();
  return a;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Wave {
  int format = 0;  // ALSA sample format
  unsigned channels = 0, rate = 0, frameBytes = 0;
  std::vector<uint8_t> data;
};

// Plain PCM WAV files, 8 or 16 bits, one or two channels.
bool readWave(const std::string& path, Wave* w) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= kMaxWaveBytes)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  if (bytes.size() < 12 || bytes.size() > kMaxWaveBytes) return false;
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return false;
  bool haveFormat = false;
  unsigned bits = 0;
  std::size_t p = 12;
  while (p + 8 <= bytes.size()) {
    const uint8_t* c = bytes.data() + p;
    const std::size_t size = le32(c + 4);
    const std::size_t body = p + 8;
    const std::size_t avail = bytes.size() - body;
    if (std::memcmp(c, "fmt ", 4) == 0 && size >= 16 && size <= avail) {
      const uint16_t tag = le16(c + 8);
      w->channels = le16(c + 10);
      w->rate = le32(c + 12);
      bits = le16(c + 22);
      haveFormat = tag == 1 || tag == 0xFFFE;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!haveFormat) return false;
      w->data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                     bytes.begin() + static_cast<std::ptrdiff_t>(body + (size < avail ? size : avail)));
      break;
    }
    p = body + size + (size & 1);
  }
  if (!haveFormat || (bits != 8 && bits != 16) || w->channels < 1 || w->channels > 2) return false;
  if (w->rate < 1000 || w->rate > 192000) return false;
  w->format = bits == 8 ? kFormatU8 : kFormatS16LE;
  w->frameBytes = w->channels * bits / 8;
  return true;
}

class Player {
 public:
  ~Player() {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (!thread_.joinable()) return;
      exit_ = true;
      ++generation_;
    }
    cv_.notify_all();
    thread_.join();
  }

  void post(const char* path, SoundFailureFn onFailure) {
    {
      std::lock_guard<std::mutex> g(mu_);
      // A fixed buffer: the caller is the I/O cycle, which allocates nothing.
      if (path) std::snprintf(path_, sizeof path_, "%s", path);
      play_ = path != nullptr;
      onFailure_ = onFailure;
      ++generation_;
      if (!thread_.joinable()) {
        if (!play_) return;  // nothing plays before the first start
        thread_ = std::thread([this] { run(); });
      }
    }
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lk(mu_);
    uint64_t seen = 0;
    for (;;) {
      cv_.wait(lk, [&] { return exit_ || generation_ != seen; });
      if (exit_) return;
      seen = generation_;
      if (!play_) continue;
      const std::string path = path_;
      const SoundFailureFn report = onFailure_;
      lk.unlock();
      const SoundFailure* failure = play(path, seen);
      if (failure && report) report(*failure, path.c_str());
      lk.lock();
    }
  }

  bool superseded(uint64_t gen) {
    std::lock_guard<std::mutex> g(mu_);
    return exit_ || generation_ != gen;
  }

  // Plays the file to its end or until another request arrives; the failure, if any.
  const SoundFailure* play(const std::string& path, uint64_t gen) {
    static const SoundFailure kFile = SoundFailure::file, kDevice = SoundFailure::device;
    Wave w;
    if (!readWave(path, &w)) return &kFile;
    const Alsa& a = alsa();
    if (!a.loaded) return &kDevice;
    Pcm* pcm = nullptr;
    if (a.open(&pcm, "default", kStreamPlayback, kOpenNonBlocking) < 0 || !pcm) return &kDevice;
    if (a.setParams(pcm, w.format, kAccessInterleaved, w.channels, w.rate, 1, kLatencyUs) < 0) {
      a.close(pcm);
      return &kDevice;
    }
    // Short pieces, so that a new request is seen within about one piece.
    const std::size_t frames = w.data.size() / w.frameBytes;
    const std::size_t piece = w.rate / 20 > 0 ? w.rate / 20 : 1;
    std::size_t done = 0;
    bool failed = false;
    while (done < frames && !superseded(gen)) {
      const std::size_t want = frames - done < piece ? frames - done : piece;
      long r = a.write(pcm, w.data.data() + done * w.frameBytes, want);
      if (r == -EAGAIN) {  // the device is full: wait a little, or for a new request
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait_for(lk, std::chrono::milliseconds(10), [&] { return exit_ || generation_ != gen; });
        continue;
      }
      if (r < 0) r = a.recover(pcm, static_cast<int>(r), 1) < 0 ? -1 : 0;
      if (r < 0) {
        failed = true;
        break;
      }
      done += static_cast<std::size_t>(r);
    }
    // Let the device play out what it holds unless something new is wanted.
    if (!failed) {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait_for(lk, std::chrono::microseconds(2 * kLatencyUs), [&] { return exit_ || generation_ != gen; });
    }
    a.drop(pcm);
    a.close(pcm);
    return failed ? &kDevice : nullptr;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
  bool exit_ = false;
  bool play_ = false;
  uint64_t generation_ = 0;
  char path_[1024] = {};
  SoundFailureFn onFailure_ = nullptr;
};

Player& player() {
  static Player p;
  return p;
}

}  // namespace

void soundPlay(const char* path, SoundFailureFn onFailure) noexcept {
  if (!path) return;
  try {
    player().post(path, onFailure);
  } catch (...) {
    if (onFailure) onFailure(SoundFailure::device, path);  // no thread could be started
  }
}

void soundStop() noexcept {
  try {
    player().post(nullptr, nullptr);
  } catch (...) {
  }
}

}  // namespace zrn::platform
