// The platform's wave player: failures are reported once per start and leave silence; a
// start or stop never waits for the device; the player thread is race-free with its callers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/records.h"
#include "core/sound.h"
#include "core/state.h"
#include "platform/platform.h"
#include "tests/support/cabin_config.h"
#include "tests/support/testdir.h"

namespace zrn {
namespace {

namespace pf = zrn::platform;

std::atomic<int> gFileFailures{0};
std::atomic<int> gDeviceFailures{0};

void onFailure(pf::SoundFailure what, const char*) {
  (what == pf::SoundFailure::file ? gFileFailures : gDeviceFailures).fetch_add(1);
}

// Waits (bounded) until the player has reported n failures in all.
bool failuresReach(int n) {
  for (int i = 0; i < 400; ++i) {
    if (gFileFailures + gDeviceFailures >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A short mono 8-bit PCM wave.
std::string wave(unsigned rate, unsigned bits, unsigned samples) {
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  const uint32_t dataBytes = samples * bits / 8;
  std::string s = "RIFF";
  le(s, 36 + dataBytes, 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, 1, 2);  // PCM
  le(s, 1, 2);  // mono
  le(s, rate, 4);
  le(s, rate * bits / 8, 4);
  le(s, bits / 8, 2);
  le(s, bits, 2);
  s += "data";
  le(s, dataBytes, 4);
  for (uint32_t i = 0; i < dataBytes; ++i) s.push_back(static_cast<char>(i % 32 < 16 ? 0x40 : 0xC0));
  return s;
}

// First in this file: the sound library reads its configuration at its first use in the
// process, and this test gives it a default device that writes what it plays into a file.
TEST(Sound, PlaysThroughTheDefaultDevice) {
  test::TempDir home;
  const std::string played = home.file("played.raw");
  ASSERT_TRUE(test::writeFile(home.file(".asoundrc"), "pcm.!default { type file slave.pcm \"null\" file \"" + played +
                                                          "\" format \"raw\" }\n"));
  ::setenv("HOME", home.path().c_str(), 1);
  const std::string f = home.file("beep.wav");
  const std::string w = wave(8000, 16, 2400);  // 0.3 s
  const std::string samples = w.substr(44);
  ASSERT_TRUE(test::writeFile(f, w));
  gFileFailures = 0;
  gDeviceFailures = 0;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) GTEST_SKIP() << "the ALSA library is not installed";
  dlclose(alsa);
  pf::soundPlay(f.c_str(), &onFailure);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pf::soundPlay(f.c_str(), &onFailure);  // restarts from the beginning
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pf::soundStop();
  pf::soundPlay(f.c_str(), &onFailure);
  failuresReach(1);  // nothing should come: wait the bounded time
  EXPECT_EQ(gFileFailures, 0);
  EXPECT_EQ(gDeviceFailures, 0);
  pf::soundStop();
  // What reached the device: the wave's samples from their start, and nothing else.
  const std::string out = test::readFile(played);
  ASSERT_GE(out.size(), 512u) << "the device received " << out.size() << " bytes";
  EXPECT_EQ(out.substr(0, 512), samples.substr(0, 512));
  EXPECT_EQ(out.find_first_not_of(std::string("\x40\xC0", 2)), std::string::npos);
}

TEST(Sound, BadFilesAreReportedAsFileFailures) {
  test::TempDir dir;
  const std::string missing = dir.file("missing.wav");
  const std::string text = dir.file("text.wav");
  const std::string odd = dir.file("odd.wav");
  ASSERT_TRUE(test::writeFile(text, "not a wave file at all"));
  ASSERT_TRUE(test::writeFile(odd, wave(8000, 24, 100)));  // 24-bit samples are not played
  gFileFailures = 0;
  gDeviceFailures = 0;
  int n = 0;
  for (const std::string& f : {missing, text, odd}) {
    pf::soundPlay(f.c_str(), &onFailure);
    ASSERT_TRUE(failuresReach(++n)) << f;
  }
  EXPECT_EQ(gFileFailures, 3);
  EXPECT_EQ(gDeviceFailures, 0);
  pf::soundStop();
}

TEST(Sound, PlayableFileEitherPlaysOrFindsNoDevice) {
  test::TempDir dir;
  const std::string f = dir.file("beep.wav");
  ASSERT_TRUE(test::writeFile(f, wave(8000, 8, 800)));  // 0.1 s
  gFileFailures = 0;
  gDeviceFailures = 0;
  pf::soundPlay(f.c_str(), &onFailure);
  failuresReach(1);  // with a device, nothing is reported
  EXPECT_EQ(gFileFailures, 0);
  pf::soundStop();
}

TEST(Sound, StartsAndStopsFromSeveralThreadsInAnyOrder) {
  test::TempDir dir;
  const std::string f = dir.file("beep.wav");
  ASSERT_TRUE(test::writeFile(f, wave(8000, 16, 4000)));
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&f, t] {
      for (int i = 0; i < 50; ++i) {
        if ((i + t) % 3 == 0)
          pf::soundStop();
        else
          pf::soundPlay(f.c_str(), &onFailure);
      }
    });
  for (auto& th : threads) th.join();
  pf::soundStop();
  // The player still answers: the next start of a missing file is reported.
  gFileFailures = 0;
  gDeviceFailures = 0;
  pf::soundPlay(dir.file("missing.wav").c_str(), &onFailure);
  for (int i = 0; i < 400 && gFileFailures == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gFileFailures, 1);
}

TEST(Sound, LibraryPlayerLogsAMissingFileOnceAndGoesOn) {
  test::TempDir dir;
  const std::string log = dir.file("log.txt");
  ASSERT_LT(log.size(), sizeof process.logFileName);
  copyText(process.logFileName, sizeof process.logFileName, log);
  ASSERT_TRUE(test::writeFile(log, ""));
  process.logCreated = true;
  setSoundSink(nullptr);
  const std::string missing = dir.file("clutch_vibration.wav");
  const std::string want = test::cp1252("No se puede reproducir el sonido");
  auto lines = [&] {
    const std::string text = test::readFile(log);
    int n = 0;
    for (std::size_t p = text.find(want); p != std::string::npos; p = text.find(want, p + 1)) ++n;
    return n;
  };
  for (int start = 0; start < 3; ++start) {
    startSound(missing.c_str());
    for (int i = 0; i < 100 && lines() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a second line, if any
  }
  stopSound();
  EXPECT_EQ(lines(), 1);
  process.logCreated = false;
}

}  // namespace
}  // namespace zrn
