/*
 * Builds a tar archive in memory, wraps it as gzip and reads such bytes back. Each add appends a
 * header block and padded contents to the string that finish then closes, frames and empties.
 * readTarGz goes the other way: it joins the stored blocks, compares the CRC, and only then walks
 * the tar entries.
 */
#include "tools/agent/bundle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zrn::agent {
namespace {

// Fills from the right with leading zeros: 0644 in a field of 8 becomes "0000644" and a NUL.
// Digits that do not fit are dropped from the top.
void octal(char* field, std::size_t width, uint64_t v) {
  // width - 1 digits and a NUL, as ustar writes them.
  field[width - 1] = '\0';
  for (std::size_t i = width - 1; i-- > 0; v >>= 3) field[i] = static_cast<char>('0' + (v & 7));
}

void putLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t le32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

}  // namespace

// Inverting on entry and exit lets a result be passed back as crc to continue over the next piece
// of data.
uint32_t crc32(const void* data, std::size_t len, uint32_t crc) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  crc = ~crc;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < len; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void TarGz::add(const std::string& name, const std::string& bytes, int64_t mtime) {
  char h[512] = {};
  std::snprintf(h, 100, "%s", name.c_str());
  octal(h + 100, 8, 0644);
  octal(h + 108, 8, 0);
  octal(h + 116, 8, 0);
  octal(h + 124, 12, bytes.size());
  octal(h + 136, 12, static_cast<uint64_t>(mtime < 0 ? 0 : mtime));
  // The checksum is defined over the header with its own field as spaces, so this must precede the
  // sum, and every other field must already be set.
  std::memset(h + 148, ' ', 8);
  h[156] = '0';
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  octal(h + 148, 7, sum);
  h[155] = ' ';
  tar_.append(h, sizeof h);
  tar_ += bytes;
  // The outer modulo keeps a full block from gaining another: 513 bytes get 511 of padding, 512 or
  // 0 bytes get none.
  tar_.append((512 - bytes.size() % 512) % 512, '\0');
}

std::string TarGz::finish() {
  tar_.append(1024, '\0');
  std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  // Stored deflate blocks of at most 65535 bytes; the last has its final bit.
  std::size_t at = 0;
  do {
    // The length field has 16 bits, so a tar of 71680 bytes becomes blocks of 65535 and 6145.
    const std::size_t n = std::min<std::size_t>(65535, tar_.size() - at);
    const bool last = at + n == tar_.size();
    gz += static_cast<char>(last ? 1 : 0);
    gz += static_cast<char>(n & 0xFF);
    gz += static_cast<char>(n >> 8);
    gz += static_cast<char>(~n & 0xFF);
    gz += static_cast<char>((~n >> 8) & 0xFF);
    gz.append(tar_, at, n);
    at += n;
  } while (at < tar_.size());
  putLe32(gz, crc32(tar_.data(), tar_.size()));
  putLe32(gz, static_cast<uint32_t>(tar_.size()));
  tar_.clear();
  return gz;
}

bool readTarGz(const std::string& gz, std::map<std::string, std::string>* files, std::string* error) {
  if (gz.size() < 18 || static_cast<unsigned char>(gz[0]) != 0x1f || static_cast<unsigned char>(gz[1]) != 0x8b ||
      gz[2] != 8 || gz[3] != 0)
    return *error = "not a gzip file as the agent writes them", false;
  std::string tar;
  std::size_t at = 10;
  for (bool last = false; !last;) {
    if (at + 5 > gz.size()) return *error = "gzip stream cut short", false;
    const auto head = static_cast<unsigned char>(gz[at]);
    if ((head >> 1) != 0) return *error = "compressed deflate block", false;
    last = head & 1;
    const std::size_t n = static_cast<unsigned char>(gz[at + 1]) | static_cast<std::size_t>(static_cast<unsigned char>(gz[at + 2])) << 8;
    at += 5;
    if (at + n > gz.size()) return *error = "gzip stream cut short", false;
    tar.append(gz, at, n);
    at += n;
  }
  // The trailer's CRC covers the joined tar, not the gzip bytes. The length after it is not
  // compared.
  if (at + 8 > gz.size() || le32(gz, at) != crc32(tar.data(), tar.size()))
    return *error = "gzip checksum differs", false;
  for (std::size_t p = 0; p + 512 <= tar.size();) {
    const char* h = tar.data() + p;
    if (h[0] == '\0') break;
    const std::string name(h, strnlen(h, 100));
    const std::size_t size = std::strtoull(std::string(h + 124, 12).c_str(), nullptr, 8);
    if (p + 512 + size > tar.size()) return *error = "tar entry cut short", false;
    (*files)[name] = tar.substr(p + 512, size);
    // Contents are rounded up to whole blocks: size 513 advances by 512 + 1024.
    p += 512 + (size + 511) / 512 * 512;
  }
  return true;
}

}  // namespace zrn::agent
