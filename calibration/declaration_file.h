// The rewrite of one signal declaration in the main configuration file. The file is
// changed in exactly one place, the declaration's own group of fields; every other byte
// (line endings, a missing final line end, a byte-order mark, text in any encoding) stays
// as it was. The new content replaces the file in one rename, so a crash or a full disk
// leaves the old file whole; where a rename would lose what the file is (its other names,
// its owner), or its folder takes no new file, it is written in place instead, and the
// log says so. Rewrites are serialised across threads and across processes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace zrn {

// A declaration group as the loader reads it: the key IP_<module>_<block> of the first
// VP_MAP_SETTINGS section (first occurrence of the key), its value cut at "," and ":",
// then groups of fields per channel (NAME and its fields, or "[VOID]" alone).
struct DeclarationSpot {
  std::size_t begin = 0, end = 0;          // bytes of the group, first to last field
  std::size_t valueBegin = 0, valueEnd = 0;  // bytes of the key's value as the loader takes it
  bool lineHasHash = false;                // "#" somewhere on the key's line
  std::string_view fields[5];              // the group's fields as they stand
  int fieldCount = 0;
  int channel = 0;                         // the group's position in the list
};

// Fields of a group: 5 for AI, 2 for BO and BI; 0 for other kinds (not rewritable).
int declarationFields(int signalType) noexcept;

// Finds the group of the record's name (compared as the loader decodes the file, case
// sensitive) in the declaration key of its module and kind. False when there is none.
bool findDeclaration(std::string_view text, const SignalRecord& r, DeclarationSpot* out);

// Checks fields (the new group after the name, "min:max:dz[@c]:behaviour" or "value") as
// the loader would at the next start, for the record's module type on that channel. On
// refusal *why names the rule broken.
bool declarationAcceptable(const SignalRecord& r, int channel, std::string_view fields, const char** why);

// Six decimals, as "%f" writes them, whatever locale the host has set.
std::string fixed6(double v);

// Which export the file messages name.
enum class RewriteVoice { kAnalogue, kDigital };

// declarationAcceptable, with a log line naming the refused declaration.
bool checkDeclaration(const SignalRecord& r, int channel, std::string_view fields, RewriteVoice voice);

// One rewrite: holds the rewrite lock from construction to destruction, and the file's
// edit lock, which other processes respect, from the read on, so a read, the caller's
// decision and the write form one step that no other rewrite interleaves with.
class DeclarationEdit {
 public:
  static constexpr uint32_t kEditWaitMs = 2000;
  DeclarationEdit(const SignalRecord& r, RewriteVoice voice) noexcept;
  ~DeclarationEdit();
  DeclarationEdit(const DeclarationEdit&) = delete;
  DeclarationEdit& operator=(const DeclarationEdit&) = delete;

  // Reads configPath: 1, or -2 (logged) when it cannot be read, may not be written, or
  // another process kept it locked for longer than kEditWaitMs.
  int read();
  // After a successful read: the declaration's group, or nullptr when the file holds no
  // rewritable one (none found, or its line holds "#").
  const DeclarationSpot* spot() const noexcept { return found_ ? &spot_ : nullptr; }
  // Replaces the group by the name as written in the file, ":" and fields. 1 done, or
  // nothing to replace (the file stays untouched); 0 refused (the loader would reject the
  // result; logged, file untouched); -2 the file could not be replaced (logged).
  int write(std::string_view fields);

 private:
  const char* caller() const noexcept;
  void logInPlace(const char* why) const;
  const SignalRecord& record_;
  RewriteVoice voice_;
  std::string text_;
  platform::EditedFile file_;
  DeclarationSpot spot_;
  bool read_ = false;
  bool found_ = false;
};

// Start, before the configuration is read: a rewrite of path that a kill or a power loss
// cut short in its in-place write is completed from its journal, so the loader reads the
// new content whole, not a mix.
void completeInterruptedRewrite(const char* path) noexcept;

// The whole rewrite in one call: read, replace the record's group by its name and fields,
// write. 1 (also when the file holds no rewritable declaration: untouched), 0 refused,
// -2 unreadable or not replaced; every failure logged.
int rewriteDeclaration(const SignalRecord& r, std::string_view fields, RewriteVoice voice);

}  // namespace zrn
