#pragma once

namespace zrn {

int startLibrary() noexcept;
int startLibrary2(const char* mainPath, const char* defaultPath, const char* localPath) noexcept;
bool closeLibrary() noexcept;
void startInit() noexcept;
const char* lastCommErrorText() noexcept;
// Why the last start did not answer 1: the configuration file, line, section and key at
// fault with the log's error line, the modules that did not answer, ...; "" after a start
// that answered 1 and before any. Valid until the next start.
const char* lastStartError() noexcept;

}  // namespace zrn
