// Read-modify-write of a file that others may edit too: the lock is an open-file-description
// record lock on the file itself (a classic record lock would vanish when any other
// descriptor of the file in this process is closed, as the loader's reads do).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/journal.h"
#include "platform/platform.h"

namespace zrn::platform {
namespace {

constexpr const char* kTempMark = ".rewrite-";  // NAME.rewrite-XXXXXX beside NAME
constexpr int kTempRandom = 6;
constexpr int kReopenAttempts = 20;

// Nonzero when the lock is taken; errno tells a busy lock (EAGAIN, EACCES) from the rest.
bool tryLock(int fd) noexcept {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return true;
  if (errno != EINVAL) return false;
#endif
  return ::fcntl(fd, F_SETLK, &l) == 0;  // a system without per-description locks
}

bool busy() noexcept { return errno == EAGAIN || errno == EACCES; }

bool readAll(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

bool writeAllAt(int fd, const char* p, std::size_t len, off_t at) noexcept {
  while (len > 0) {
    const ssize_t n = ::pwrite(fd, p, len, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporaries of this file that an interrupted edit left; only ours, and only while the
// edit lock is held, when no other edit can be writing one.
void removeStaleTemporaries(const std::string& path) noexcept {
  try {
    const std::string folder = folderOf(path);
    const std::string prefix = baseOf(path) + kTempMark;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string full = folder + "/" + name;
      struct stat st {};
      if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(full.c_str());
    }
    ::closedir(d);
  } catch (...) {
  }
}

EditWrite writeInPlace(int fd, const char* data, std::size_t len, EditWrite why) noexcept {
  std::string old;
  try {
    if (!readAll(fd, &old)) return EditWrite::kFailed;
  } catch (...) {
    return EditWrite::kFailed;
  }
  std::size_t from = 0;
  while (from < len && from < old.size() && old[from] == data[from]) ++from;
  const auto oldSize = static_cast<off_t>(old.size());
  // The room first: a full disk then fails before any byte of the old content changed.
  if (static_cast<off_t>(len) > oldSize) {
    const int e = ::posix_fallocate(fd, oldSize, static_cast<off_t>(len) - oldSize);
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) {
      (void)!::ftruncate(fd, oldSize);  // the size it had; the bytes were never touched
      return EditWrite::kFailed;
    }
  }
  if (!writeAllAt(fd, data + from, len - from, static_cast<off_t>(from))) return EditWrite::kFailed;
  if (static_cast<off_t>(len) < oldSize && ::ftruncate(fd, static_cast<off_t>(len)) != 0) return EditWrite::kFailed;
  return ::fsync(fd) == 0 ? why : EditWrite::kFailed;
}


void syncFolder(const std::string& path) noexcept {
  try {
    const int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
  } catch (...) {
  }
}

// The journal whole on the disk, its name in its folder included.
bool writeJournal(const std::string& journal, const std::string& record) noexcept {
  const int j = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (j < 0) return false;
  bool ok = writeAllAt(j, record.data(), record.size(), 0) && ::fsync(j) == 0;
  ok = ::close(j) == 0 && ok;
  if (!ok) {
    ::unlink(journal.c_str());
    return false;
  }
  syncFolder(journal);
  return true;
}

void removeJournal(const std::string& journal) noexcept {
  if (::unlink(journal.c_str()) == 0) syncFolder(journal);
}

bool readJournal(const std::string& journal, uint64_t fileOwner, std::string* record) {
  const int j = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (j < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(j, &st) == 0 && S_ISREG(st.st_mode) &&
                  (st.st_uid == ::geteuid() || st.st_uid == 0 || st.st_uid == fileOwner) && readAll(j, record);
  ::close(j);
  return ok;
}

const JournalFiles kJournals{&writeJournal, &readJournal, &removeJournal};

EditWrite writeInPlaceJournaled(int fd, const std::string& path, const char* data, std::size_t len,
                                EditWrite why) noexcept {
  const bool done = journaledWrite(kJournals, path, data, len, [fd, why](const char* d, std::size_t n) {
    return writeInPlace(fd, d, n, why) != EditWrite::kFailed;
  });
  return done ? why : EditWrite::kFailed;
}

}  // namespace

EditOpen fileEditOpen(const char* path, uint32_t waitMs, EditedFile* file, std::string* content) {
  fileEditClose(file);
  if (!path) return EditOpen::kUnreadable;
  char* real = ::realpath(path, nullptr);
  if (!real) return EditOpen::kUnreadable;
  file->path = real;
  std::free(real);
  const double until = processClockMs() + waitMs;
  // A writer that renames one new file after another can win every lock in a row: the wait
  // ends with its time, not after so many of them.
  for (int attempt = 0; attempt < kReopenAttempts || processClockMs() < until; ++attempt) {
    const int fd = ::open(file->path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      const int ro = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (ro < 0) return EditOpen::kUnreadable;
      ::close(ro);
      return EditOpen::kReadOnly;
    }
    struct stat st {};
    // A file nobody may write was made read-only on purpose: not even root edits it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) {
      ::close(fd);
      return S_ISREG(st.st_mode) ? EditOpen::kReadOnly : EditOpen::kUnreadable;
    }
    while (!tryLock(fd)) {
      const bool held = busy();
      if (!held || processClockMs() >= until) {
        ::close(fd);
        return held ? EditOpen::kBusy : EditOpen::kUnreadable;
      }
      sleepMs(2);
    }
    // Another edit may have renamed a new file over the one locked here meanwhile: lock that one.
    struct stat now {};
    if (::stat(file->path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
      ::close(fd);
      continue;
    }
    file->handle = fd;
    finishInterruptedRewrite(kJournals, file->path, st.st_uid, [fd](const char* d, std::size_t n) {
      return writeInPlace(fd, d, n, EditWrite::kInPlaceLinks) != EditWrite::kFailed;
    });
    try {
      if (readAll(fd, content)) return EditOpen::kOpen;
    } catch (...) {
    }
    fileEditClose(file);
    return EditOpen::kUnreadable;
  }
  return EditOpen::kBusy;
}

EditWrite fileEditWrite(EditedFile* file, const void* data, std::size_t len) noexcept {
  const int fd = static_cast<int>(file->handle);
  if (fd < 0) return EditWrite::kFailed;
  const char* bytes = static_cast<const char*>(data);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return EditWrite::kFailed;
  if (st.st_nlink > 1) return writeInPlaceJournaled(fd, file->path, bytes, len, EditWrite::kInPlaceLinks);
  removeStaleTemporaries(file->path);
  std::string tmp;
  try {
    tmp = file->path + kTempMark + "XXXXXX";
  } catch (...) {
    return EditWrite::kFailed;
  }
  const int t = ::mkstemp(tmp.data());
  if (t < 0) return writeInPlaceJournaled(fd, file->path, bytes, len, EditWrite::kInPlaceFolder);
  struct stat ts {};
  const bool sameOwner = ::fstat(t, &ts) == 0 && ts.st_uid == st.st_uid && ts.st_gid == st.st_gid;
  if (!sameOwner && ::fchown(t, st.st_uid, st.st_gid) != 0) {
    ::close(t);
    ::unlink(tmp.c_str());
    return writeInPlaceJournaled(fd, file->path, bytes, len, EditWrite::kInPlaceOwner);
  }
  // After the owner: changing it may clear the set-id bits.
  bool ok = ::fchmod(t, st.st_mode & 07777) == 0 && writeAllAt(t, bytes, len, 0) && ::fsync(t) == 0;
  ok = (::close(t) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return EditWrite::kFailed;
  }
  if (::rename(tmp.c_str(), file->path.c_str()) != 0) {
    // A sticky folder lets only the owner replace the file, though the user may write it.
    const bool refused = errno == EPERM || errno == EACCES;
    ::unlink(tmp.c_str());
    return refused ? writeInPlaceJournaled(fd, file->path, bytes, len, EditWrite::kInPlaceFolder) : EditWrite::kFailed;
  }
  syncFolder(file->path);  // the rename itself reaches the disk with the folder
  return EditWrite::kReplaced;
}

void fileEditClose(EditedFile* file) noexcept {
  if (file->handle >= 0) ::close(static_cast<int>(file->handle));  // the lock goes with it
  file->handle = -1;
}

}  // namespace zrn::platform
