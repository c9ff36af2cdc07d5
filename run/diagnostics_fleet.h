// The diagnostics channel's datagrams for fleet monitoring and the flight recorder
// (zrntelvo-agent), beside those of run/diagnostics_wire.h and in the same form: a 4-byte
// tag, the start count ("generation"), then the fields below, little-endian. The library
// sends the first four to every subscriber; the datagrams both ways only to a subscriber
// that asks for them with kWantDatagrams at least every kSubscribeEveryMs (their copy
// costs the cycle nothing while nobody asks).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zrn::diag {

// Status, 4 times a second: f64 channel clock (the publisher's process clock, ms), u8
// started, u8 automatic calibration running, u64 cycles done, i32 HOST_TIMEOUT (ms, 0 off),
// u8 held safe, u64 safe-state entries since the start, f64 ms since the host's last write
// (-1: unknown, the watchdog off), kLogLevels x u64 lines by level (error, warning, info,
// debug), then the cycle-period histogram: u16 bucket count B, B x f64 upper bounds (ms),
// B + 1 x u64 counts (the last above every bound), f64 sum of the periods (ms), and the
// library's version (u8-length text, "1.1.0").
inline constexpr char kStatus[4] = {'Z', 'D', 'S', 'T'};
// Round trips, 4 times a second: u16 modules, u16 B, B x f64 upper bounds (ms), then per
// module B + 1 x u64 counts and f64 sum (ms), as the status's histogram.
inline constexpr char kRoundTrips[4] = {'Z', 'D', 'R', 'T'};
// Joysticks, once a second: u8 indexes (6), per index u8 present, i16 platform device
// (-1 none), then that device's identity: u8-length name, u16 vendor, u16 product,
// u8-length serial, u8-length path (empty and 0 when none is plugged in).
inline constexpr char kJoysticks[4] = {'Z', 'D', 'J', 'S'};
// Log lines as they come (a new subscriber first gets the tail the library keeps): u16
// lines, per line u64 number (from 1, consecutive: a gap is lines the tail lost), u8
// level, u16 length, the bytes (Windows-1252, the clock prefix included, no line feed).
inline constexpr char kLogLines[4] = {'Z', 'D', 'L', 'G'};
// Datagrams both ways: f64 channel clock, u64 lost so far (the ring overtook the channel's
// thread), u16 datagrams, per datagram u8 way (0 sent by the library, 1 received), u32
// remote address, u16 remote port, u16 local port (0 for a send), f64 process clock when
// it passed (ms), u16 length kept, u16 length it had, the bytes kept.
inline constexpr char kDatagrams[4] = {'Z', 'D', 'D', 'G'};
// From a subscriber: it wants the datagrams for the next kSubscriberTimeoutMs.
inline constexpr char kWantDatagrams[4] = {'Z', 'D', 'W', 'D'};

// The histograms' upper bounds, in ms.
inline constexpr double kPeriodBoundsMs[] = {0.5, 0.9, 1.1, 1.5, 2, 3, 5, 10, 20, 50, 100, 250, 1000};
inline constexpr double kRoundTripBoundsMs[] = {0.1, 0.25, 0.5, 1, 2, 3, 5, 10, 20, 50, 100};
inline constexpr int kPeriodBuckets = sizeof kPeriodBoundsMs / sizeof kPeriodBoundsMs[0];
inline constexpr int kRoundTripBuckets = sizeof kRoundTripBoundsMs / sizeof kRoundTripBoundsMs[0];
inline constexpr int kLogLevelCount = 4;
inline constexpr int kJoystickIndexes = 6;
// Bytes of one datagram the recorder keeps (longer ones are cut, their length noted).
inline constexpr std::size_t kRecordedBytes = 1472;

template <std::size_t N>
int bucketOf(const double (&bounds)[N], double v) noexcept {
  int b = 0;
  while (b < static_cast<int>(N) && v > bounds[b]) ++b;
  return b;
}

}  // namespace zrn::diag
