// Round-trip figures per module: which answers leave a sample, and the median and worst
// over a window.
#include <gtest/gtest.h>

#include <memory>

#include "core/traffic.h"

namespace zrn {
namespace {

TEST(RoundTrips, OneSamplePerAnsweredSend) {
  auto t = std::make_unique<ModuleTraffic>();
  noteAnswered(*t, 5);  // an answer before any send measures nothing
  noteSent(*t, 100);
  noteAnswered(*t, 103.5);
  noteAnswered(*t, 104);  // a second answer to the same frame
  noteSent(*t, 110);
  noteAnswered(*t, 111);
  const RoundTripFigures f = roundTripFigures(*t, 120, 1000);
  EXPECT_EQ(f.samples, 2);
  EXPECT_DOUBLE_EQ(f.worstMs, 3.5);
  EXPECT_DOUBLE_EQ(f.medianMs, (3.5 + 1.0) / 2);
}

// The round trip ends at the answer's arrival: read after the cycle's 2 ms wait, an answer
// that came 0.4 ms after its frame measures 0.4 ms, not the wait. One that arrived before
// the frame went out answers an earlier frame and measures nothing (the frame's own answer
// still does); a stamp past the read is held to it.
TEST(RoundTrips, EndAtTheArrivalNotAtTheRead) {
  auto t = std::make_unique<ModuleTraffic>();
  noteSent(*t, 100);
  noteAnswered(*t, 102, 100.4);
  noteSent(*t, 110);
  noteAnswered(*t, 111, 109);  // queued since before the send
  noteAnswered(*t, 112, 110.7);
  noteSent(*t, 120);
  noteAnswered(*t, 122, 130);
  const RoundTripFigures f = roundTripFigures(*t, 125, 1000);
  EXPECT_EQ(f.samples, 3);
  EXPECT_NEAR(f.medianMs, 0.7, 1e-5);
  EXPECT_DOUBLE_EQ(f.worstMs, 2.0);
}

TEST(RoundTrips, MedianAndWorstOverTheWindowOnly) {
  auto t = std::make_unique<ModuleTraffic>();
  // An old slow answer, then nine recent ones of 1..9 ms in shuffled order.
  noteSent(*t, 1000);
  noteAnswered(*t, 1500);
  const double rtts[] = {5, 1, 9, 3, 7, 2, 8, 4, 6};
  double now = 10000;
  for (double r : rtts) {
    noteSent(*t, now);
    noteAnswered(*t, now + r);
    now += 20;
  }
  const RoundTripFigures recent = roundTripFigures(*t, now, 1000);
  EXPECT_EQ(recent.samples, 9);
  EXPECT_DOUBLE_EQ(recent.medianMs, 5);
  EXPECT_DOUBLE_EQ(recent.worstMs, 9);
  const RoundTripFigures all = roundTripFigures(*t, now, 1e9);
  EXPECT_EQ(all.samples, 10);
  EXPECT_DOUBLE_EQ(all.worstMs, 500);
  EXPECT_EQ(roundTripFigures(*t, now + 5000, 1000).samples, 0);
}

TEST(RoundTrips, TheRingKeepsTheNewestSamples) {
  auto t = std::make_unique<ModuleTraffic>();
  double now = 1000;
  // A full ring of 50 ms round trips, overwritten by as many of 2 ms.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kRoundTripSamples; ++i) {
      noteSent(*t, now);
      noteAnswered(*t, now + (round == 0 ? 50 : 2));
      now += 60;
    }
  const RoundTripFigures f = roundTripFigures(*t, now, 1e9);
  EXPECT_EQ(f.samples, kRoundTripSamples);
  EXPECT_DOUBLE_EQ(f.worstMs, 2);
}

}  // namespace
}  // namespace zrn
