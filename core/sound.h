// The cabin's wave sounds. Cabin code starts and stops them only through these calls, so
// that tests can install a stand-in sink with setSoundSink. One channel: a start replaces
// whatever plays and restarts the file from its beginning; a stop silences it.
#pragma once

namespace zrn {

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void start(const char* file) noexcept = 0;  // never waits for the sound
  virtual void stop() noexcept = 0;
};

// Installs a sink (nullptr: the platform's player). Swap it only while no worker cycles.
void setSoundSink(SoundSink* sink) noexcept;
SoundSink& soundSink() noexcept;

inline void startSound(const char* file) noexcept { soundSink().start(file); }
inline void stopSound() noexcept { soundSink().stop(); }

}  // namespace zrn
