// Output and input frames of every module type, and the exchange burst.
// Building and sending a frame is serialised between threads by one lock, and so is
// each receive operation; the decoder writes the records without a lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "core/shared.h"
#include "link/link_state.h"
#include "link/module_types.h"

namespace zrn {

inline constexpr int kReceiveBufferSize = 2000;
inline constexpr int kReceivePolls = 1000;      // polls of receiveModuleFrame
inline constexpr int kReceiveAllPolls = 100;    // minimum polls of receiveAllFrames
inline constexpr double kSilenceMs = 1000.0;    // a module silent this long is unlinked
inline constexpr int kBurstPasses = 100;

// ---- output ----
// Builds module's output frame into its frame record and returns the record and its
// length; nullptr and 0 for FAKE modules and types without a layout. Pure apart from
// the record (no socket); callers serialise it as sendOutputFrame does.
const uint8_t* buildOutputFrame(int module, int* length) noexcept;
// Builds and sends one datagram to the module's endpoint; true when handed to the socket
// layer or when the type has no frame.
bool sendOutputFrame(int module) noexcept;
// Zeroes every frame record, as at library load.
void resetFrameRecords() noexcept;

// ---- input ----
// The module a datagram is accepted for (byte 1 an index below moduleCount and the
// sender's dotted address that module's address), or -1.
int acceptedModule(const uint8_t* data, std::size_t len, const char* fromAddr) noexcept;
// Decodes one accepted datagram; bytes beyond len read as 0.
void decodeInputFrame(const uint8_t* data, std::size_t len) noexcept;
bool receiveModuleFrame(int module) noexcept;
// The receive of receiveModuleFrame without its silence rule, for the answer to a re-poll
// of an unlinked module: links it when the answer came. True when it came.
bool receiveRepollAnswer(int module) noexcept;
void receiveAllFrames() noexcept;
// A module silent for longer than kSilenceMs (one reading of the clock) is unlinked and
// counts a silent period; the start's status becomes -3.
void applySilenceRule(int module) noexcept;
// Drops every datagram queued on the receive socket (what arrived while the library was
// closed or before this start's first request), so a new cabin decodes only its own answers.
void dropQueuedInput() noexcept;
// 100 passes of send, wait COMM_DELAY, receive, wait COMM_DELAY over every module.
void moduleExchangeBurst() noexcept;

// The DO_Dizezavez reset pulse (rmResetState, rmResetTime): core/link_state.h.

// ---- signal slots ----
// The frame walks look every slot name up in cabin.signals. After a configuration load the
// map's structure stays fixed until close, so the walks can use records resolved once:
// initCommSystem resolves them and closeSockets drops them (and frees their storage, sized
// at the resolve for the cabin). Anything else that changes the map's structure while the
// slots are resolved must call invalidateSignalSlots first.
void resolveSignalSlots() noexcept;
void invalidateSignalSlots() noexcept;
void dropSignalSlots() noexcept;

// The records of a walk over one kind of a module's name table (list false: the channels
// table, true: the lists table), from channel 0 to the first name not in the map, at most limit.
// Uses the resolved slots when valid, otherwise looks the names up into scratch
// (room for limit records). Returns the number of records in *out.
int signalSlots(int module, bool list, int kind, int limit, SignalRecord* const** out,
                SignalRecord** scratch) noexcept;

}  // namespace zrn
