#include <windows.h>
// After windows.h: the lean headers leave the multimedia declarations out.
#include <mmsystem.h>

#include "platform/platform.h"

namespace zrn::platform {

void soundPlay(const char* path, SoundFailureFn onFailure) noexcept {
  if (!path) return;
  // An asynchronous start may answer success before it looks for the file: look first.
  if (!fileExists(path)) {
    if (onFailure) onFailure(SoundFailure::file, path);
    return;
  }
  // The player plays on a thread of its own; no default sound stands in for a bad file.
  if (!PlaySoundA(path, nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT) && onFailure)
    onFailure(SoundFailure::device, path);
}

void soundStop() noexcept { PlaySoundA(nullptr, nullptr, 0); }

}  // namespace zrn::platform
