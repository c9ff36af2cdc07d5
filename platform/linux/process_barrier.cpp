/*
 * Registers the process for membarrier's private expedited command and issues it on demand, with
 * an atomic flag joining the two steps.
 */
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

std::atomic<bool> gRegistered{false};

long membarrier(int cmd) noexcept { return syscall(__NR_membarrier, cmd, 0U, 0); }

}  // namespace

bool processBarrierEnable() noexcept {
  if (gRegistered.load(std::memory_order_acquire)) return true;
  const long commands = membarrier(MEMBARRIER_CMD_QUERY);
  // The query yields a bit mask of supported commands, negative on error.
  if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0) return false;
  // Set only after registering: the kernel refuses the expedited command before that.
  gRegistered.store(true, std::memory_order_release);
  return true;
}

void processBarrier() noexcept {
  if (gRegistered.load(std::memory_order_acquire)) membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}

}  // namespace zrn::platform
