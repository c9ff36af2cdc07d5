#include "core/records.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zrn {

void NameTables::set(int module, bool list, int kind, int channel, std::string_view name) {
  if (!valid(module, list, kind, channel)) return;
  std::vector<Slot>& v = slots_[module][table(list, kind)];
  if (static_cast<std::size_t>(channel) >= v.size()) v.resize(static_cast<std::size_t>(channel) + 1, Slot{});
  copyText(v[channel].data(), kNameSlot, name);
}

namespace {

// Eight bytes at a time: every byte 'A'..'Z' gets bit 5 set, the others stay as they are.
inline uint64_t foldWord(uint64_t w) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low7 = w & (0x7F * kOnes);
  const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;  // top bit set where byte >= 'A'
  const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;  // top bit set where byte > 'Z'
  const uint64_t upper = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
  return w | (upper >> 2);
}

inline uint64_t load64(const char* p) noexcept {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline uint64_t load32(const char* p) noexcept {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

inline uint64_t byteAt(const char* p) noexcept { return static_cast<unsigned char>(*p); }

// Up to eight bytes of s from offset i (i < len), zero-padded, in the machine's byte order.
// Never reads outside s[0..len): a short tail is taken with loads that overlap bytes already
// read, never with a byte loop or a call.
inline uint64_t wordAt(const char* s, std::size_t i, std::size_t len) noexcept {
  const std::size_t k = len - i;
  if (k >= 8) return load64(s + i);
  if constexpr (std::endian::native == std::endian::little) {
    if (len >= 8) return load64(s + len - 8) >> (8 * (8 - k));  // the last k bytes
    // A name shorter than a word: i is 0 and k its length, 1 to 7.
    if (k >= 4) return load32(s) | load32(s + k - 4) << (8 * (k - 4));
    return byteAt(s) | byteAt(s + k / 2) << (8 * (k / 2)) | byteAt(s + k - 1) << (8 * (k - 1));
  } else {
    char tail[8] = {};
    for (std::size_t j = 0; j < k; ++j) tail[j] = s[i + j];
    return load64(tail);
  }
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; i += 8)
    if (foldWord(wordAt(a.data(), i, n)) != foldWord(wordAt(b.data(), i, n))) return false;
  return true;
}

bool CaseInsensitiveLess::less(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; i += 8) {
    const uint64_t x = foldWord(wordAt(a.data(), i, n)), y = foldWord(wordAt(b.data(), i, n));
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      // The first differing byte is the lowest one that differs.
      const int shift = std::countr_zero(x ^ y) & ~7;
      return ((x >> shift) & 0xFF) < ((y >> shift) & 0xFF);
    } else {
      for (std::size_t k = i; k < n; ++k) {
        const unsigned char p = fold(static_cast<unsigned char>(a[k])), q = fold(static_cast<unsigned char>(b[k]));
        if (p != q) return p < q;
      }
    }
  }
  return a.size() < b.size();
}

static_assert(sizeof SignalMap::Key::words >= static_cast<std::size_t>(kMaxNameLen));

SignalMap::Key::Key(std::string_view name) noexcept : length(static_cast<uint8_t>(name.size())) {
  const std::size_t n = name.size() < sizeof words ? name.size() : sizeof words;
  for (std::size_t w = 0; w < 7; ++w) {
    const std::size_t i = 8 * w;
    uint64_t folded = i < n ? foldWord(wordAt(name.data(), i, n)) : 0;
    if constexpr (std::endian::native == std::endian::little) folded = __builtin_bswap64(folded);
    words[w] = folded;  // the text's first byte is the word's most significant one
  }
}

bool SignalMap::KeyLess::operator()(const Key& a, const Key& b) const noexcept {
  for (std::size_t w = 0; w < 7; ++w)
    if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
  return a.length < b.length;
}

namespace {

inline uint64_t hashStep(uint64_t h, uint64_t folded) noexcept {
  h = (h ^ folded) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}
inline uint64_t hashSeed(std::size_t len) noexcept { return 0x9E3779B97F4A7C15ull ^ len; }
inline uint32_t tagOf(uint64_t hash) noexcept { return static_cast<uint32_t>(hash >> 32) | 1u; }

}  // namespace

uint64_t foldedNameHash(const char* name, std::size_t len) noexcept {
  uint64_t h = hashSeed(len);
  for (std::size_t i = 0; i < len; i += 8) h = hashStep(h, foldWord(wordAt(name, i, len)));
  return h;
}

SignalRecord* SignalMap::lookup(const char* name, std::size_t len) noexcept {
  if (len == 0 || len > static_cast<std::size_t>(kMaxNameLen) || index_.empty()) return nullptr;
  // The name's folded words once, for the hash and for the entry's compare.
  uint64_t q[kWords];
  const std::size_t n = (len + 7) / 8;
  uint64_t h = hashSeed(len);
  for (std::size_t w = 0; w < n; ++w) h = hashStep(h, q[w] = foldWord(wordAt(name, 8 * w, len)));
  const uint32_t tag = tagOf(h);
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot s = index_[i];
    if (s.tag == 0) return nullptr;
    if (s.tag != tag) continue;
    const Entry& e = entries_[s.entry];
    // Names hold no zero byte, so equal words up to the name's end and a zero word after it
    // (or none: a name of the longest length) mean the same name.
    bool same = n == kWords || e.words[n] == 0;
    for (std::size_t w = 0; w < n && same; ++w) same = e.words[w] == q[w];
    if (same) return e.record;
  }
}

SignalRecord* SignalMap::find(std::string_view name) noexcept { return lookup(name.data(), name.size()); }

SignalRecord* SignalMap::find(const char* name) noexcept {
  // A name of kNameSlot characters or more is in no record: its end need not be sought.
  return name ? lookup(name, strnlen(name, kNameSlot)) : nullptr;
}

void SignalMap::place(uint64_t hash, uint32_t entry) noexcept {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = hash & mask;
  while (index_[i].tag) i = (i + 1) & mask;
  index_[i] = Slot{tagOf(hash), entry};
}

void SignalMap::addEntry(SignalRecord* r) noexcept {
  Entry e{};
  const std::size_t len = std::strlen(r->name);
  for (std::size_t i = 0; i < len; i += 8) e.words[i / 8] = foldWord(wordAt(r->name, i, len));
  e.record = r;
  entries_.push_back(e);  // never reallocates: the caller made room
  place(foldedNameHash(r->name, len), static_cast<uint32_t>(entries_.size() - 1));
}

// Refills the index: at a new size when one is given (allocated before the old index is
// dropped, so a failed allocation changes nothing) from the entries, which stay; else
// entries and index anew from the container.
void SignalMap::rebuildIndex(std::size_t size) {
  if (size != 0) {
    std::vector<Slot> fresh(size);
    index_.swap(fresh);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      place(foldedNameHash(e.record->name, std::strlen(e.record->name)), static_cast<uint32_t>(i));
    }
    return;
  }
  for (Slot& s : index_) s = Slot{};
  entries_.clear();
  for (auto& [key, r] : map_) addEntry(&r);
}

SignalRecord* SignalMap::insert(std::string_view name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(kMaxNameLen)) return nullptr;
  if (SignalRecord* r = find(name)) return r;
  // Room first: a failed allocation leaves map, entries and index as they were.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 16 : 2 * entries_.size());
  if (2 * (map_.size() + 1) > index_.size()) rebuildIndex(index_.empty() ? 16 : 2 * index_.size());
  auto [it, added] = map_.try_emplace(Key(name));
  copyText(it->second.name, sizeof it->second.name, name);
  addEntry(&it->second);
  return &it->second;
}

bool SignalMap::erase(std::string_view name) {
  if (name.size() > static_cast<std::size_t>(kMaxNameLen)) return false;
  auto it = map_.find(Key(name));
  if (it == map_.end()) return false;
  SignalRecord* r = &it->second;
  for (auto m = mapped_.begin(); m != mapped_.end(); ++m)
    if (*m == r) {
      mapped_.erase(m);
      break;
    }
  map_.erase(it);
  rebuildIndex(0);  // rare (the loader replacing a declared signal): simpler than tombstones
  return true;
}

void SignalMap::markMapped(SignalRecord* r) {
  const CaseInsensitiveLess less;
  auto at = std::lower_bound(mapped_.begin(), mapped_.end(), r,
                             [&](const SignalRecord* a, const SignalRecord* b) { return less(a->name, b->name); });
  if (at == mapped_.end() || *at != r) mapped_.insert(at, r);
}

void SignalMap::clear() {
  mapped_.clear();
  map_.clear();
  std::vector<Entry>().swap(entries_);
  std::vector<Slot>().swap(index_);
}

void copyText(char* dst, std::size_t n, std::string_view src) noexcept {
  if (n == 0) return;
  std::size_t len = src.size() < n - 1 ? src.size() : n - 1;
  std::memcpy(dst, src.data(), len);
  dst[len] = '\0';
}

}  // namespace zrn
