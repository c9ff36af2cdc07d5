#pragma once

namespace zrn {

int startLibrary() noexcept;
int startLibrary2(const char* mainPath, const char* defaultPath, const char* localPath) noexcept;
bool closeLibrary() noexcept;
void startInit() noexcept;
const char* lastCommErrorText() noexcept;

}  // namespace zrn
