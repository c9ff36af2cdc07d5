// The log's counts by level and its tail of recent lines, which the diagnostics channel
// publishes: the level of a line, numbering, the tail's bound and the cut of a long line.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"

namespace zrn {
namespace {

TEST(LogTail, LevelsOfLines) {
  const struct {
    const char* line;
    LogLevel level;
  } cases[] = {
      {"Error parseando el fichero. Bloque IP_1_BO", kLogError},
      {"ERROR SOCKETS S0x05: 10054", kLogError},
      {"Warning parseando fichero. Bloque OTHER_SETTINGS", kLogWarning},
      {"\nWARNING: Salgo por seteo de señal CLUTCH", kLogWarning},
      {"DEBUG: setValueChar_ZRNTelvo. TEXT", kLogDebug},
      {"Canal de diagnostico activo en el puerto UDP 1599", kLogInfo},
      {"", kLogInfo},
  };
  for (const auto& c : cases) EXPECT_EQ(logLevelOf(c.line), c.level) << c.line;
}

TEST(LogTail, KeepsTheNewestLinesNumberedWhileOnAndCountsEveryLevel) {
  uint64_t before[kLogLevels];
  logLevelCounts(before);
  setLogTail(true);
  const uint64_t first = logTailEnd();
  for (int i = 0; i < kLogTailLines + 10; ++i) logf("line %d", i);
  logf("Error %s", std::string(1000, 'x').c_str());
  debugLogf("only with debugMode");  // off: not even a line
  setLogTail(false);
  logf("not kept");  // nothing takes lines now (no file, no callback): not even counted
  uint64_t after[kLogLevels];
  logLevelCounts(after);
  EXPECT_EQ(after[kLogInfo] - before[kLogInfo], static_cast<uint64_t>(kLogTailLines + 10));
  EXPECT_EQ(after[kLogError] - before[kLogError], 1u);
  EXPECT_EQ(after[kLogDebug] - before[kLogDebug], 0u);
  static LogTailLine lines[kLogTailLines];
  int n = 0;
  // Asked from the first, the tail gives what it still holds: the newest kLogTailLines.
  const uint64_t next = readLogTail(first, lines, kLogTailLines, &n);
  ASSERT_EQ(n, kLogTailLines);
  EXPECT_EQ(next, first + kLogTailLines + 11);
  EXPECT_EQ(lines[0].number, first + 11);
  for (int i = 1; i < n; ++i) EXPECT_EQ(lines[i].number, lines[i - 1].number + 1);
  const std::string second(lines[0].text, lines[0].length);
  EXPECT_NE(second.find(": line 11"), std::string::npos) << second;  // with its clock prefix
  const LogTailLine& last = lines[n - 1];
  EXPECT_EQ(last.level, kLogError);
  EXPECT_EQ(last.length, kLogTailText);  // cut to the slot
  // Nothing new: an empty read at the end.
  EXPECT_EQ(readLogTail(next, lines, kLogTailLines, &n), next);
  EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace zrn
