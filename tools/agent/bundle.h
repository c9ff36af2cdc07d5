// A support bundle's container: a tar archive (ustar) compressed as gzip, written without
// any library (the Windows build links system libraries only): the deflate stream is made
// of stored blocks, which every gzip and tar reader takes. readTarGz reads such an archive
// back (the tests, the agent's own listing).
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace zrn::agent {

class TarGz {
 public:
  // One file; name relative ("capture.pcap", "config/cabin.ini"), at most 99 bytes.
  void add(const std::string& name, const std::string& bytes, int64_t mtime);
  std::string finish();  // the .tar.gz bytes

 private:
  std::string tar_;
};

uint32_t crc32(const void* data, std::size_t len, uint32_t crc = 0);
// Gzip bytes of stored blocks into their files by name; false when they are not such an
// archive (a compressed deflate block is refused: the agent never writes one).
bool readTarGz(const std::string& gz, std::map<std::string, std::string>* files, std::string* error);

}  // namespace zrn::agent
