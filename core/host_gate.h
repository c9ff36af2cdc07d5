// The gate every export passes on its way to the cabin's records. Start and close change
// what the records are (they empty and refill the signal map, rewrite the tables, open and
// close sockets), so they hold the gate alone; every other export goes through alongside
// any number of others, and while a start or close holds the gate it does not wait but
// answers as it does when no cabin is loaded. A call thus sees the old cabin, the new one or
// none, never a record being freed. Threads of the library itself do not use the gate:
// start and close run only while the workers are stopped.
#pragma once

namespace zrn {

// The calling thread's count of its calls in progress.
struct GateCounter;
// Shared passage: nullptr while a start or close holds the gate; otherwise the thread's
// counter, which the same thread hands back to leaveShared when the call is done.
GateCounter* enterShared() noexcept;
void leaveShared(GateCounter* counter) noexcept;
// Sole passage: waits for other starts and closes, and for the shared calls in progress.
void enterSole() noexcept;
void leaveSole() noexcept;

}  // namespace zrn
