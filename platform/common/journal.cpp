#include "platform/common/journal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zrn::platform {
namespace {

constexpr char kMark[8] = {'Z', 'R', 'N', 'J', 'R', 'N', 'L', '1'};

uint64_t fnv1a(const char* p, std::size_t n, uint64_t h = 1469598103934665603ull) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ull;
  }
  return h;
}

void putWord(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

uint64_t word(const std::string& s, std::size_t at) noexcept {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::string journalElsewhere(const std::string& path) {
  char name[64];
  std::snprintf(name, sizeof name, "ZRNTelvo.rewrite-journal.%016llx",
                static_cast<unsigned long long>(fnv1a(path.data(), path.size())));
  return name;
}

std::string journalRecord(const std::string& path, const char* data, std::size_t len) {
  std::string r(kMark, sizeof kMark);
  putWord(&r, path.size());
  r += path;
  putWord(&r, len);
  r.append(data, len);
  putWord(&r, fnv1a(r.data(), r.size()));
  return r;
}

JournalState journalRead(const std::string& record, const std::string& path, std::string* content) {
  constexpr std::size_t kHead = sizeof kMark + 8;
  if (record.size() < kHead + 16 || std::memcmp(record.data(), kMark, sizeof kMark) != 0) return JournalState::kTorn;
  const uint64_t pathLen = word(record, sizeof kMark);
  if (pathLen > record.size() - kHead - 16) return JournalState::kTorn;
  const std::size_t lenAt = kHead + static_cast<std::size_t>(pathLen);
  const uint64_t len = word(record, lenAt);
  if (len != record.size() - lenAt - 16) return JournalState::kTorn;
  const std::size_t sumAt = record.size() - 8;
  if (word(record, sumAt) != fnv1a(record.data(), sumAt)) return JournalState::kTorn;
  if (record.compare(kHead, static_cast<std::size_t>(pathLen), path) != 0) return JournalState::kOther;
  content->assign(record, lenAt + 8, static_cast<std::size_t>(len));
  return JournalState::kWhole;
}

}  // namespace zrn::platform
