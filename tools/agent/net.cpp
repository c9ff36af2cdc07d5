#include "tools/agent/net.h"

namespace zrn::agent {

std::unique_ptr<SafetyNet> SafetyNet::make(const NetOptions&, const std::vector<std::string>&, std::string* error) {
  *error = "the safety net is not built yet";
  return nullptr;
}

SafetyNet::~SafetyNet() {
  if (socket_ != platform::kInvalidSocket) platform::socketClose(socket_);
}

void SafetyNet::step(double, double, bool, bool) {}
void SafetyNet::sendAll() {}
std::string SafetyNet::describe() const { return {}; }

}  // namespace zrn::agent
