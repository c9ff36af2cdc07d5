#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

// Others may read or rewrite the file while we hold it: an editor open on the
// configuration must not make the library fail, nor the library block the editor.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool writeAll(HANDLE h, const void* data, std::size_t len) noexcept {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    len -= written;
  }
  return true;
}

}  // namespace

bool fileRead(const char* path, std::string* out, std::size_t maxBytes) {
  if (!path) return false;
  HANDLE h = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Only files on a disk: a pipe or a device could be endless or wait for a writer.
  LARGE_INTEGER size;
  bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
            static_cast<unsigned long long>(size.QuadPart) <= maxBytes;
  if (ok) {
    out->clear();
    out->reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
      const std::size_t left = maxBytes + 1 - out->size();
      DWORD n = 0;
      if (!ReadFile(h, buf, static_cast<DWORD>(left < sizeof buf ? left : sizeof buf), &n, nullptr)) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out->append(buf, n);
      if (out->size() > maxBytes) {  // grew while we read
        ok = false;
        break;
      }
    }
  }
  CloseHandle(h);
  return ok;
}

bool fileExists(const char* path) noexcept {
  if (!path) return false;
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileCreate(const char* path) noexcept {
  if (!path) return false;
  HANDLE h = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  return CloseHandle(h) != 0;
}

bool fileAppend(const char* path, const void* data, std::size_t len) noexcept {
  if (!path) return false;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the current end, even
  // when another process appends to the same file.
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = writeAll(h, data, len);
  return (CloseHandle(h) != 0) && ok;
}

bool fileReplace(const char* path, const void* data, std::size_t len) noexcept {
  if (!path) return false;
  std::string tmp;
  try {
    tmp = std::string(path) + ".tmp";
  } catch (...) {
    return false;
  }
  HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = writeAll(h, data, len);
  ok = (FlushFileBuffers(h) != 0) && ok;
  ok = (CloseHandle(h) != 0) && ok;
  if (!ok || !MoveFileExA(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(tmp.c_str());
    return false;
  }
  return true;
}

void consoleWrite(const char* text) noexcept {
  // Straight to the process's standard output handle: the host may use another C
  // runtime with its own stdout buffer, and a GUI host has no console at all.
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!text || h == nullptr || h == INVALID_HANDLE_VALUE) return;
  writeAll(h, text, lstrlenA(text));
}

bool consoleIsTerminal() noexcept {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace zrn::platform
