// The journal of an in-place rewrite: the whole new content of a file, written and synced
// before the file itself is touched, so that a rewrite cut short (a kill, a power loss) is
// completed from it by the next edit of the file. Both backends keep the same record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zrn::platform {

// The journal beside the file; and, for a folder that takes no new file, the one in the
// working directory (named after the file's resolved path).
inline constexpr const char* kJournalMark = ".rewrite-journal";
std::string journalElsewhere(const std::string& path);

// The record: a mark, the file's resolved path, the content and a checksum of all of it.
std::string journalRecord(const std::string& path, const char* data, std::size_t len);

enum class JournalState {
  kWhole,   // complete and intact: *content is the file's new content
  kTorn,    // cut short or damaged: the rewrite never touched the file
  kOther,   // a whole record of another file (a name shared by two paths' hashes)
};
JournalState journalRead(const std::string& record, const std::string& path, std::string* content);

// The backend's journal files: write whole and synced (false leaves none), read (only a
// journal that the user, the administrator or the file's owner made), remove.
struct JournalFiles {
  bool (*write)(const std::string& journal, const std::string& record) noexcept;
  bool (*read)(const std::string& journal, uint64_t fileOwner, std::string* record);
  void (*remove)(const std::string& journal) noexcept;
};

// In place, crash-safe: the new content goes to a journal first (beside the file, or in
// the working directory when the folder takes no new file), then into the file
// (inPlace(data, len): true once it is on the disk), and the journal goes after that. A
// rewrite cut short at any point leaves the old file, or a journal the next edit completes
// the file from. False when no journal could be written (the file is untouched) or the
// write failed (the journal stays).
template <class InPlace>
bool journaledWrite(const JournalFiles& files, const std::string& path, const char* data, std::size_t len,
                    InPlace inPlace) noexcept {
  std::string journal;
  try {
    const std::string record = journalRecord(path, data, len);
    journal = path + kJournalMark;
    if (!files.write(journal, record)) {
      journal = journalElsewhere(path);
      if (!files.write(journal, record)) return false;
    }
  } catch (...) {
    return false;
  }
  if (!inPlace(data, len)) return false;
  files.remove(journal);
  return true;
}

// With the edit lock held, before the file is read: completes a rewrite cut short.
template <class InPlace>
void finishInterruptedRewrite(const JournalFiles& files, const std::string& path, uint64_t fileOwner,
                              InPlace inPlace) noexcept {
  try {
    for (const std::string& journal : {path + kJournalMark, journalElsewhere(path)}) {
      std::string record, content;
      if (!files.read(journal, fileOwner, &record)) continue;
      const JournalState state = journalRead(record, path, &content);
      if (state == JournalState::kOther) continue;
      if (state == JournalState::kWhole && !inPlace(content.data(), content.size())) continue;  // kept
      files.remove(journal);  // done, or torn before the file was touched
    }
  } catch (...) {
  }
}

}  // namespace zrn::platform
