#include "core/sound.h"

#include <atomic>

#include "core/log.h"
#include "platform/platform.h"

namespace zrn {
namespace {

// A failure is logged once per kind in the process: a cabin without speakers or without
// the files stays silent and its log is not filled every few seconds.
std::atomic<bool> gFileFailureLogged{false};
std::atomic<bool> gDeviceFailureLogged{false};

void onFailure(platform::SoundFailure what, const char* path) noexcept {
  if (what == platform::SoundFailure::file) {
    if (!gFileFailureLogged.exchange(true))
      logf("No se puede reproducir el sonido %s: fichero no encontrado o no válido", path);
  } else if (what == platform::SoundFailure::device) {
    if (!gDeviceFailureLogged.exchange(true))
      logf("No se puede reproducir el sonido %s: no hay dispositivo de sonido disponible", path);
  }
}

class PlatformSound final : public SoundSink {
 public:
  void start(const char* file) noexcept override { platform::soundPlay(file, &onFailure); }
  void stop() noexcept override { platform::soundStop(); }
};

PlatformSound gPlatformSound;
std::atomic<SoundSink*> gSink{nullptr};

}  // namespace

void setSoundSink(SoundSink* sink) noexcept { gSink.store(sink, std::memory_order_release); }

SoundSink& soundSink() noexcept {
  SoundSink* s = gSink.load(std::memory_order_acquire);
  return s ? *s : gPlatformSound;
}

}  // namespace zrn
