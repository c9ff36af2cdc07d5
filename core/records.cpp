#include "core/records.h"

#include <cstring>

namespace zrn {

NameTables::NameTables() noexcept {
  std::memset(this, 0, sizeof *this);
  for (auto& module : channelNames)
    for (auto& kind : module)
      for (auto& slot : kind) std::memcpy(slot, "END", 3);
  for (auto& module : listNames)
    for (auto& kind : module)
      for (auto& slot : kind) std::memcpy(slot, "END", 3);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (CaseInsensitiveLess::fold(static_cast<unsigned char>(a[i])) !=
        CaseInsensitiveLess::fold(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

SignalRecord* SignalMap::find(std::string_view name) noexcept {
  auto it = map_.find(name);
  return it == map_.end() ? nullptr : &it->second;
}

SignalRecord* SignalMap::find(const char* name) noexcept {
  return name ? find(std::string_view(name)) : nullptr;
}

SignalRecord* SignalMap::insert(std::string_view name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(kMaxNameLen)) return nullptr;
  auto [it, added] = map_.try_emplace(std::string(name));
  if (added) copyText(it->second.name, sizeof it->second.name, name);
  return &it->second;
}

bool SignalMap::erase(std::string_view name) {
  auto it = map_.find(name);
  if (it == map_.end()) return false;
  map_.erase(it);
  return true;
}

void SignalMap::clear() { map_.clear(); }

void copyText(char* dst, std::size_t n, std::string_view src) noexcept {
  if (n == 0) return;
  std::size_t len = src.size() < n - 1 ? src.size() : n - 1;
  std::memcpy(dst, src.data(), len);
  dst[len] = '\0';
}

}  // namespace zrn
