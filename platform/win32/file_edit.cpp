// Read-modify-write of a file that others may edit too. The lock is a named mutex per
// resolved path (a byte-range lock would make every other reader of the file fail while
// it is held); the new content replaces the file with ReplaceFile, which keeps the old
// file's attributes, owner and access rights.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/common/journal.h"
#include "platform/platform.h"

namespace zrn::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool readAll(HANDLE h, std::string* out) {
  out->clear();
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return false;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) return false;
    if (n == 0) return true;
    out->append(buf, n);
  }
}

bool writeAllAt(HANDLE h, const char* p, std::size_t len, uint64_t at) noexcept {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(at);
  if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) return false;
  while (len > 0) {
    const DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    len -= written;
  }
  return true;
}

// The path with links followed, without the \\?\ prefix; the path as given when the
// system cannot tell.
std::string resolved(HANDLE h, const char* path) {
  char buf[MAX_PATH * 2];
  const DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= sizeof buf) return path;
  std::string p(buf, n);
  if (p.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + p.substr(8);
  if (p.rfind("\\\\?\\", 0) == 0) return p.substr(4);
  return p;
}

// One mutex name per file: a hash of the resolved path, letter case folded.
std::string lockName(const std::string& path) {
  uint64_t h = 1469598103934665603ull;
  for (char c : path) {
    h ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    h *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "Global\\ZRNTelvo.edit.%016llx", static_cast<unsigned long long>(h));
  return name;
}

EditWrite writeInPlace(HANDLE h, const char* data, std::size_t len, EditWrite why) noexcept {
  std::string old;
  try {
    if (!readAll(h, &old)) return EditWrite::kFailed;
  } catch (...) {
    return EditWrite::kFailed;
  }
  std::size_t from = 0;
  while (from < len && from < old.size() && old[from] == data[from]) ++from;
  // The room first: a full disk then fails before any byte of the old content changed.
  if (len > old.size()) {
    LARGE_INTEGER size;
    size.QuadPart = static_cast<LONGLONG>(len);
    if (!SetFilePointerEx(h, size, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
      size.QuadPart = static_cast<LONGLONG>(old.size());
      SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
      return EditWrite::kFailed;
    }
  }
  if (!writeAllAt(h, data + from, len - from, from)) return EditWrite::kFailed;
  if (len < old.size() && !SetEndOfFile(h)) return EditWrite::kFailed;
  return FlushFileBuffers(h) ? why : EditWrite::kFailed;
}


// The journal whole on the disk.
bool writeJournal(const std::string& journal, const std::string& record) noexcept {
  HANDLE j = CreateFileA(journal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (j == INVALID_HANDLE_VALUE) return false;
  bool ok = writeAllAt(j, record.data(), record.size(), 0) && FlushFileBuffers(j) != 0;
  ok = CloseHandle(j) != 0 && ok;
  if (!ok) DeleteFileA(journal.c_str());
  return ok;
}

bool readJournal(const std::string& journal, uint64_t, std::string* record) {
  HANDLE j = CreateFileA(journal.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (j == INVALID_HANDLE_VALUE) return false;
  const bool ok = readAll(j, record);
  CloseHandle(j);
  return ok;
}

void removeJournal(const std::string& journal) noexcept { DeleteFileA(journal.c_str()); }

const JournalFiles kJournals{&writeJournal, &readJournal, &removeJournal};

EditWrite writeInPlaceJournaled(HANDLE h, const std::string& path, const char* data, std::size_t len,
                                EditWrite why) noexcept {
  const bool done = journaledWrite(kJournals, path, data, len, [h, why](const char* d, std::size_t n) {
    return writeInPlace(h, d, n, why) != EditWrite::kFailed;
  });
  return done ? why : EditWrite::kFailed;
}

}  // namespace

EditOpen fileEditOpen(const char* path, uint32_t waitMs, EditedFile* file, std::string* content) {
  fileEditClose(file);
  if (!path) return EditOpen::kUnreadable;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EditOpen::kUnreadable;
  // Made read-only on purpose: not edited, whatever rights the user has.
  if (attributes & FILE_ATTRIBUTE_READONLY) return EditOpen::kReadOnly;
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    HANDLE ro = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ro == INVALID_HANDLE_VALUE) return EditOpen::kUnreadable;
    CloseHandle(ro);
    return EditOpen::kReadOnly;
  }
  try {
    file->path = resolved(h, path);
  } catch (...) {
    CloseHandle(h);
    return EditOpen::kUnreadable;
  }
  HANDLE m = CreateMutexA(nullptr, FALSE, lockName(file->path).c_str());
  if (m) {
    const DWORD w = WaitForSingleObject(m, waitMs);
    if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
      CloseHandle(m);
      CloseHandle(h);
      return EditOpen::kBusy;
    }
  }
  // Without a mutex (made by another user's process), the edit goes on unlocked.
  file->handle = reinterpret_cast<intptr_t>(h);
  file->lock = m ? reinterpret_cast<intptr_t>(m) : -1;
  finishInterruptedRewrite(kJournals, file->path, 0, [h](const char* d, std::size_t n) {
    return writeInPlace(h, d, n, EditWrite::kInPlaceLinks) != EditWrite::kFailed;
  });
  try {
    if (readAll(h, content)) return EditOpen::kOpen;
  } catch (...) {
  }
  fileEditClose(file);
  return EditOpen::kUnreadable;
}

EditWrite fileEditWrite(EditedFile* file, const void* data, std::size_t len) noexcept {
  if (file->handle == -1) return EditWrite::kFailed;
  HANDLE h = reinterpret_cast<HANDLE>(file->handle);
  const char* bytes = static_cast<const char*>(data);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1)
    return writeInPlaceJournaled(h, file->path, bytes, len, EditWrite::kInPlaceLinks);
  std::string tmp;
  try {
    tmp = file->path + ".rewrite";  // one name: a stale one is simply overwritten
  } catch (...) {
    return EditWrite::kFailed;
  }
  HANDLE t = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (t == INVALID_HANDLE_VALUE) return writeInPlaceJournaled(h, file->path, bytes, len, EditWrite::kInPlaceFolder);
  bool ok = writeAllAt(t, bytes, len, 0);
  ok = (FlushFileBuffers(t) != 0) && ok;
  ok = (CloseHandle(t) != 0) && ok;
  if (!ok) {
    DeleteFileA(tmp.c_str());
    return EditWrite::kFailed;
  }
  // The handle is let go first: the file is replaced while the mutex keeps other edits out.
  CloseHandle(h);
  file->handle = -1;
  if (ReplaceFileA(file->path.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) ||
      MoveFileExA(tmp.c_str(), file->path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return EditWrite::kReplaced;
  DeleteFileA(tmp.c_str());
  return EditWrite::kFailed;
}

void fileEditClose(EditedFile* file) noexcept {
  if (file->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file->handle));
  if (file->lock != -1) {
    ReleaseMutex(reinterpret_cast<HANDLE>(file->lock));
    CloseHandle(reinterpret_cast<HANDLE>(file->lock));
  }
  file->handle = file->lock = -1;
}

}  // namespace zrn::platform
