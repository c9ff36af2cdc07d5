/*
 * Gathers cycle periods, round trips, joystick identities, log lines and copies of link datagrams,
 * and sends them through a FleetSink. The channel thread calls step, which updates the histograms
 * first and then sends what is due to the current subscribers. Datagram copies take another path:
 * whichever thread sends or receives runs onDatagram, which writes into a lock-free ring that
 * sendDatagrams drains. The tap is installed only while a live subscriber has asked for the copies
 * through takeRequest. Ring, tap and log tail are shared by the whole process, so only one
 * publisher may exist at a time.
 */
#include "run/diagnostics_fleet_publisher.h"

#include <atomic>
#include <cstring>
#include <new>

#include "cabin/usb_devices.h"
#include "core/clock.h"
#include "core/cycle_trace.h"
#include "core/devices.h"
#include "core/log.h"
#include "core/state.h"
#include "core/traffic.h"
#include "link/tap.h"
#include "run/diagnostics_fleet.h"
#include "run/diagnostics_wire.h"
#include "run/run_state.h"

namespace zrn {
namespace {

namespace pf = zrn::platform;

constexpr uint32_t kRingSlots = 1024;  // 256 ms of a 1 kHz cabin of 2 modules, both ways
// Rounded up to whole 8-byte words: 1472 bytes give 184 words, with none left over.
constexpr std::size_t kSlotWords = (diag::kRecordedBytes + 7) / 8;
constexpr double kJoysticksEveryMs = 1000;
constexpr double kFiguresEveryMs = 250;

// One datagram: its tag is its number + 1 once written, 0 while a writer fills it; a
// reader that finds the tag changed after copying throws the copy away (as CycleTrace).
struct Slot {
  // The tag also tells laps apart. Datagram 1030 goes to slot 1030 % 1024 = 6 with tag 1031, where
  // datagram 6 had left tag 7.
  std::atomic<uint64_t> tag{0};
  std::atomic<uint64_t> head{0};    // way (8 bits), kept length (16), length (16), local port (16)
  std::atomic<uint64_t> remote{0};  // address (32), port (16)
  std::atomic<double> ms{0};
  // Atomic words, because a writer may refill the slot while the channel thread copies it. The
  // mixed copy is then discarded by its tag, without a data race.
  std::atomic<uint64_t> words[kSlotWords];
};

struct Ring {
  std::atomic<uint64_t> next{0};  // the next number a writer takes
  Slot slots[kRingSlots];
};
// Created by the first sendDatagrams that has a target, and freed only in the destructor.
std::atomic<Ring*> gRing{nullptr};

// The tap: any thread that sends or receives. One atomic add, a copy, never a wait.
void onDatagram(TapWay way, const pf::Endpoint& remote, uint16_t localPort, const uint8_t* data, std::size_t len) {
  Ring* r = gRing.load(std::memory_order_acquire);
  if (!r) return;
  const uint64_t n = r->next.fetch_add(1, std::memory_order_relaxed);
  Slot& s = r->slots[n % kRingSlots];
  // Clears the tag before any field changes. The fields are stored with release, so a reader that
  // picked up a new one with acquire must also see the tag cleared, or later, when it checks
  // again. Weaker orders would let a mixed copy pass as whole.
  s.tag.exchange(0, std::memory_order_acquire);
  const std::size_t kept = len < diag::kRecordedBytes ? len : diag::kRecordedBytes;
  const uint64_t wayBit = way == TapWay::kSent ? 0 : 1;
  // The length is capped at 65535 so that it cannot spill into the port bits. For a received
  // datagram of 1500 bytes the word holds way 1, kept 1472 and length 1500; sendDatagrams takes
  // them apart with the same shifts.
  s.head.store(wayBit | uint64_t{kept} << 8 | uint64_t{static_cast<uint16_t>(len > 65535 ? 65535 : len)} << 24 |
                   uint64_t{localPort} << 40,
               std::memory_order_release);
  s.remote.store(uint64_t{remote.addr} | uint64_t{remote.port} << 32, std::memory_order_release);
  s.ms.store(pf::processClockMs(), std::memory_order_release);
  std::size_t w = 0;
  for (; (w + 1) * 8 <= kept; ++w) {
    uint64_t v;
    std::memcpy(&v, data + w * 8, 8);
    s.words[w].store(v, std::memory_order_release);
  }
  // The last partial word goes through a zeroed v, because loading 8 bytes would read past the end
  // of data. With 13 bytes kept, one whole word is stored above and 5 bytes here.
  if (w * 8 < kept) {
    uint64_t v = 0;
    std::memcpy(&v, data + w * 8, kept - w * 8);
    s.words[w].store(v, std::memory_order_release);
  }
  s.tag.store(n + 1, std::memory_order_release);
}

void putHistogram(diag::Writer& w, const uint64_t* counts, int buckets, double sum) {
  // Runs to buckets inclusive: there is one more counter than bounds, for values above the last.
  for (int b = 0; b <= buckets; ++b) w.put<uint64_t>(counts[b]);
  w.put<double>(sum);
}

}  // namespace

FleetPublisher::FleetPublisher(uint32_t generation, const CycleTrace* trace) noexcept
    : generation_(generation), trace_(trace) {
  setLogTail(true);
  // Starts at the trace's present position, so only cycles from here on enter the histogram.
  periodNext_ = trace_ ? trace_->written() : 0;
}

FleetPublisher::~FleetPublisher() {
  // The tap goes before the ring, so no new call can enter onDatagram and find memory being freed.
  setChannelTap(nullptr);
  setLogTail(false);
  // The workers stopped before the channel (close): no tap is inside the ring any more.
  delete gRing.exchange(nullptr, std::memory_order_acq_rel);
}

bool FleetPublisher::takeRequest(const pf::Endpoint& from, const uint8_t* d, std::size_t n, double now) noexcept {
  if (!diag::tagIs(d, n, diag::kWantDatagrams)) return false;
  Want* w = nullptr;
  for (int k = 0; k < wantCount_; ++k)
    if (wants_[k].to.addr == from.addr && wants_[k].to.port == from.port) w = &wants_[k];
  if (!w && wantCount_ < diag::kMaxSubscribers) {
    w = &wants_[wantCount_++];
    w->to = from;
  }
  // w stays null when the asker is new and the table is full. The request is then dropped, yet the
  // answer is still true, as the tag was recognised.
  if (w) w->seenMs = now;
  return true;
}

void FleetPublisher::notePeriods() noexcept {
  if (!trace_) return;
  const uint64_t written = trace_->written();
  if (written - periodNext_ > trace_->frames()) {
    periodNext_ = written - trace_->frames();
    // After lost frames the next time has no true predecessor. Without this reset the whole gap
    // would be counted as one very long cycle.
    havePrevious_ = false;
  }
  for (; periodNext_ < written; ++periodNext_) {
    double ms = 0;
    if (!trace_->readTime(periodNext_, &ms)) {
      havePrevious_ = false;
      continue;
    }
    if (havePrevious_ && ms >= previousMs_) {
      const double p = ms - previousMs_;
      // Times 100, 101 and 103.2 give periods 1 and 2.2. The first goes to bucket 2 (above 0.9, up
      // to 1.1) and the second to bucket 5 (above 2, up to 3); a value equal to a bound stays in
      // that bound's bucket.
      periodCounts_[diag::bucketOf(diag::kPeriodBoundsMs, p)] += 1;
      periodSum_ += p;
    }
    previousMs_ = ms;
    havePrevious_ = true;
  }
}

void FleetPublisher::noteRoundTrips() noexcept {
  const int n = cabin.moduleCount;
  for (int m = 0; m < n && m < kMaxModules; ++m) {
    const ModuleTraffic& t = cabin.modules[m].traffic;
    const uint32_t next = t.nextRoundTrip;
    uint32_t from = rttNext_[m];
    // Unsigned subtraction stays right when the counter wraps: from 4294967294 to 3 is 5 samples.
    // That is also why the loop tests for inequality and not for less than. If the module's ring
    // has overtaken this reader, only the newest kRoundTripSamples are taken.
    if (next - from > static_cast<uint32_t>(kRoundTripSamples)) from = next - kRoundTripSamples;
    for (; from != next; ++from) {
      const uint64_t sample = t.roundTrips[from % kRoundTripSamples];
      const uint32_t bits = static_cast<uint32_t>(sample);
      float rtt;
      std::memcpy(&rtt, &bits, sizeof rtt);
      // The low 32 bits of a sample are the float's bits. A sample of 0 is passed over, and the
      // negated test turns away NaN as well as negative times.
      if (sample == 0 || !(rtt >= 0)) continue;
      rttCounts_[m][diag::bucketOf(diag::kRoundTripBoundsMs, rtt)] += 1;
      rttSum_[m] += rtt;
    }
    rttNext_[m] = next;
  }
}

void FleetPublisher::sendFigures(FleetSink& sink, bool closing) noexcept {
  diag::Writer w(buf_, sizeof buf_);
  w.bytes(diag::kStatus, 4);
  w.put<uint32_t>(generation_);
  w.put<double>(pf::processClockMs());
  w.put<uint8_t>(runProcess.dllStarted && !closing ? 1 : 0);
  w.put<uint8_t>(cabin.autoCalActive ? 1 : 0);
  w.put<uint64_t>(runProcess.cyclesDone);
  const int32_t timeout = cabin.settings.watchdog.hostTimeoutMs;
  w.put<int32_t>(timeout);
  w.put<uint8_t>(cabin.watchdog.safe ? 1 : 0);
  w.put<uint64_t>(cabin.watchdog.safeEntries);
  w.put<double>(timeout > 0 ? clockMs() - cabin.watchdog.lastWriteMs : -1.0);
  uint64_t levels[kLogLevels];
  logLevelCounts(levels);
  for (uint64_t v : levels) w.put<uint64_t>(v);
  // The counters are running totals that a send does not clear, so a lost datagram costs a viewer
  // only freshness. The bounds travel along, so it need not know them beforehand.
  w.put<uint16_t>(diag::kPeriodBuckets);
  for (double b : diag::kPeriodBoundsMs) w.put<double>(b);
  putHistogram(w, periodCounts_, diag::kPeriodBuckets, periodSum_);
  w.text(ZRN_VERSION_TEXT);
  sink.toAll(buf_, w.used(), false);

  // Starts over in the same buf_, which is possible only because the status has already been
  // handed to the sink.
  diag::Writer r(buf_, sizeof buf_);
  const int n = cabin.moduleCount;
  r.bytes(diag::kRoundTrips, 4);
  r.put<uint32_t>(generation_);
  r.put<uint16_t>(static_cast<uint16_t>(n));
  r.put<uint16_t>(diag::kRoundTripBuckets);
  for (double b : diag::kRoundTripBoundsMs) r.put<double>(b);
  for (int m = 0; m < n && m < kMaxModules; ++m) putHistogram(r, rttCounts_[m], diag::kRoundTripBuckets, rttSum_[m]);
  sink.toAll(buf_, r.used(), false);
}

void FleetPublisher::sendJoysticks(FleetSink& sink, bool freshOnly) noexcept {
  platform::JoystickIdentity list[platform::kJoystickIds];
  const int n = inputSource().listJoysticks(list, static_cast<int>(platform::kJoystickIds));
  int pos[kJoysticks];
  joystickPositions(list, n, pos);
  diag::Writer w(buf_, sizeof buf_);
  w.bytes(diag::kJoysticks, 4);
  w.put<uint32_t>(generation_);
  w.put<uint8_t>(kJoysticks);
  for (int i = 0; i < kJoysticks; ++i) {
    // pos holds the platform id assigned to each index. When no listed device has that id, d stays
    // null and the entry goes out with -1, zeros and empty texts, so every index keeps its place.
    const platform::JoystickIdentity* d = nullptr;
    for (int k = 0; k < n; ++k)
      if (static_cast<int>(list[k].id) == pos[i]) d = &list[k];
    w.put<uint8_t>(cabin.joystickPresent[i] ? 1 : 0);
    w.put<int16_t>(static_cast<int16_t>(d ? static_cast<int>(d->id) : -1));
    w.text(d ? d->name : "");
    w.put<uint16_t>(d ? d->vendor : 0);
    w.put<uint16_t>(d ? d->product : 0);
    w.text(d ? d->serial : "");
    w.text(d ? d->path : "");
  }
  sink.toAll(buf_, w.used(), freshOnly);
}

void FleetPublisher::sendLogLines(FleetSink& sink, bool anyFresh) noexcept {
  LogTailLine* lines = lines_;
  // A new subscriber gets the whole tail (to every subscriber: the numbers tell a line
  // already seen), the others only what is new.
  const uint64_t from = anyFresh ? 1 : logNext_;
  int got = 0;
  const uint64_t next = readLogTail(from, lines, kLogTailLines, &got);
  int at = 0;
  while (at < got) {
    diag::Writer w(buf_, sizeof buf_);
    w.bytes(diag::kLogLines, 4);
    w.put<uint32_t>(generation_);
    const std::size_t countAt = w.used();
    w.put<uint16_t>(0);
    uint16_t k = 0;
    // Each line needs 11 bytes besides its text: number 8, level 1, length 2. One that does not
    // fit stays at position at and opens the next datagram.
    for (; at < got && w.room() >= 11u + lines[at].length; ++at, ++k) {
      w.put<uint64_t>(lines[at].number);
      w.put<uint8_t>(lines[at].level);
      w.put<uint16_t>(lines[at].length);
      w.bytes(lines[at].text, lines[at].length);
    }
    // Not even one line fitted in an empty datagram; going on would repeat the same pass for ever.
    if (k == 0) break;
    std::memcpy(buf_ + countAt, &k, sizeof k);
    sink.toAll(buf_, w.used(), false);
  }
  if (next > logNext_) logNext_ = next;
}

void FleetPublisher::sendDatagrams(FleetSink* sink, const Subscribed* subs, int count, double now) noexcept {
  // An expired entry is replaced by the last one and k does not advance, so the entry moved in is
  // checked too.
  for (int k = 0; k < wantCount_;)
    if (now - wants_[k].seenMs > diag::kSubscriberTimeoutMs)
      wants_[k] = wants_[--wantCount_];
    else
      ++k;
  // Only subscribers that asked, and are still subscribed.
  pf::Endpoint to[diag::kMaxSubscribers];
  int targets = 0;
  for (int k = 0; k < wantCount_; ++k)
    for (int i = 0; i < count; ++i)
      if (subs[i].to.addr == wants_[k].to.addr && subs[i].to.port == wants_[k].to.port) to[targets++] = subs[i].to;
  Ring* ring = gRing.load(std::memory_order_acquire);
  if (targets == 0 || !sink) {
    // Only the tap is removed. A sending or receiving thread may still be inside onDatagram, so
    // the ring stays allocated and serves the next request.
    if (ring) setChannelTap(nullptr);
    return;
  }
  if (!ring) {
    ring = new (std::nothrow) Ring;
    if (!ring) return;
    gRing.store(ring, std::memory_order_release);
  }
  if (datagramTap() == false) {
    // On a new installation, reading starts at the writers' present position, so copies from an
    // earlier spell are not sent as new. The position is taken before the tap is set, so nothing
    // that arrives in between is skipped.
    ringNext_ = ring->next.load(std::memory_order_acquire);
    setChannelTap(&onDatagram);
  }
  // A fixed end keeps this call finite while other threads go on adding datagrams.
  const uint64_t end = ring->next.load(std::memory_order_acquire);
  if (end - ringNext_ > kRingSlots) {
    // With end at 5000 and ringNext_ at 3000, 2000 are pending but 1024 slots exist: 976 are
    // counted as lost and reading resumes at 3976.
    lost_ += end - kRingSlots - ringNext_;
    ringNext_ = end - kRingSlots;
  }
  while (ringNext_ < end) {
    diag::Writer w(buf_, sizeof buf_);
    w.bytes(diag::kDatagrams, 4);
    w.put<uint32_t>(generation_);
    w.put<double>(pf::processClockMs());
    const std::size_t lostAt = w.used();
    w.put<uint64_t>(lost_);
    const std::size_t countAt = w.used();
    w.put<uint16_t>(0);
    uint16_t k = 0;
    for (; ringNext_ < end; ++ringNext_) {
      Slot& sl = ring->slots[ringNext_ % kRingSlots];
      const uint64_t tag = sl.tag.load(std::memory_order_acquire);
      // For datagram 1030 the tag wanted is 1031. Tag 7 or 0 means its writer has not finished;
      // tag 2055 means datagram 2054 has already taken the slot.
      if (tag != ringNext_ + 1) {
        // Not written yet (its writer took the number and is still copying, the slot still
        // shows an older lap or 0): again next period, unless the writers went far past it.
        // A later lap's number: overwritten before it was read.
        if (tag < ringNext_ + 1 && end - ringNext_ < kRingSlots / 2) break;
        lost_ += 1;
        continue;
      }
      const uint64_t head = sl.head.load(std::memory_order_acquire);
      const std::size_t kept = (head >> 8) & 0xFFFF;
      // Checked before copying, so a datagram that does not fit leaves ringNext_ alone and begins
      // the next one sent.
      if (w.room() < 23 + kept) break;
      const uint64_t remote = sl.remote.load(std::memory_order_acquire);
      const double ms = sl.ms.load(std::memory_order_acquire);
      // Large enough even for a slot caught halfway: head is a single atomic, so kept is a value
      // some writer stored whole, at most kRecordedBytes.
      uint8_t bytes[kSlotWords * 8];
      for (std::size_t i = 0; i * 8 < kept; ++i) {
        const uint64_t v = sl.words[i].load(std::memory_order_acquire);
        std::memcpy(bytes + i * 8, &v, 8);
      }
      if (sl.tag.load(std::memory_order_relaxed) != ringNext_ + 1) {
        lost_ += 1;  // overwritten while read
        continue;
      }
      w.put<uint8_t>(static_cast<uint8_t>(head & 1));
      w.put<uint32_t>(static_cast<uint32_t>(remote));
      w.put<uint16_t>(static_cast<uint16_t>(remote >> 32));
      w.put<uint16_t>(static_cast<uint16_t>(head >> 40));
      w.put<double>(ms);
      w.put<uint16_t>(static_cast<uint16_t>(kept));
      w.put<uint16_t>(static_cast<uint16_t>(head >> 24));
      w.bytes(bytes, kept);
      ++k;
    }
    if (k == 0) break;
    std::memcpy(buf_ + countAt, &k, sizeof k);
    // lost_ may have grown while the entries were read, so its place in the header is filled
    // again, as is the count.
    std::memcpy(buf_ + lostAt, &lost_, sizeof lost_);
    for (int i = 0; i < targets; ++i) sink->toOne(to[i], buf_, w.used());
  }
}

void FleetPublisher::farewell(FleetSink& sink) noexcept {
  // Call it only once the channel thread has ended: sendFigures writes to buf_ without a lock. The
  // status it sends carries started as 0.
  setChannelTap(nullptr);
  sendFigures(sink, true);
}

bool FleetPublisher::datagramTap() const noexcept {
  return channelTap.load(std::memory_order_acquire) == &onDatagram;
}

void FleetPublisher::step(FleetSink& sink, const Subscribed* subs, int count, double now) noexcept {
  // Both run even with no subscriber. Their sources are rings that get overwritten, and skipping a
  // step could leave holes in totals meant to cover the publisher's whole life.
  notePeriods();
  noteRoundTrips();
  if (count == 0) {
    sendDatagrams(nullptr, subs, 0, now);  // removes the tap
    logNext_ = logTailEnd();
    return;
  }
  bool anyFresh = false;
  for (int i = 0; i < count; ++i) anyFresh |= subs[i].fresh;
  if (anyFresh || now - lastFiguresMs_ >= kFiguresEveryMs) {
    sendFigures(sink, false);
    lastFiguresMs_ = now;
  }
  if (anyFresh || now - lastJoysticksMs_ >= kJoysticksEveryMs) {
    sendJoysticks(sink, anyFresh && now - lastJoysticksMs_ < kJoysticksEveryMs);
    if (!anyFresh || now - lastJoysticksMs_ >= kJoysticksEveryMs) lastJoysticksMs_ = now;
  }
  sendLogLines(sink, anyFresh);
  sendDatagrams(&sink, subs, count, now);
}

}  // namespace zrn
