#pragma once

namespace zrn {

int startLibrary() noexcept;
int startLibrary2(const char* mainPath, const char* defaultPath, const char* localPath) noexcept;
bool closeLibrary() noexcept;
// Every cabin part of the state (core/state.h, link/link_state.h, cabin/cabin_state.h)
// back to its load-time value; the process parts stay. Only while no worker cycles.
void resetCabin() noexcept;
// What a start does before the load: resetCabin, lastCommError 0 and the motion blocks'
// dynamic parameters back to 0.5 (the other process fields keep what the host set).
void startInit() noexcept;
const char* lastCommErrorText() noexcept;

}  // namespace zrn
