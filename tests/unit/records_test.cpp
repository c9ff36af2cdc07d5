/*
 * Checks the signal map's rules for names: lookup ignores case, records are walked in a fixed
 * order, and names have a length limit. The last test runs random names through a plain byte-wise
 * model and requires the comparisons and the map to agree with it. The tests share the global
 * cabin.signals, so each clears it before and after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

TEST(SignalMap, LookupIsCaseInsensitiveAndOrdered) {
  cabin.signals.clear();
  SignalRecord* g = cabin.signals.insert("GEAR");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(cabin.signals.find("gear"), g);
  EXPECT_EQ(cabin.signals.insert("Gear"), g);
  // Letters fold to lower case, which puts "_" (95) before "b" (98); folded to upper case, "B"
  // (66) would come first.
  cabin.signals.insert("A_B");
  cabin.signals.insert("AB");
  cabin.signals.insert("Aa");
  std::string order;
  for (auto& [k, r] : cabin.signals) order += std::string(r.name) + ",";
  EXPECT_EQ(order, "A_B,Aa,AB,GEAR,");  // '_' sorts before letters
  cabin.signals.clear();
}

TEST(SignalMap, FreshRecordIsZeroAndNameLimitsHold) {
  cabin.signals.clear();
  SignalRecord* r = cabin.signals.insert("X");
  EXPECT_EQ(r->rawValue, 0);
  EXPECT_EQ(r->value, 0.0f);
  EXPECT_EQ(r->inputType, 0);
  EXPECT_EQ(r->text[0], '\0');
  EXPECT_EQ(cabin.signals.insert(""), nullptr);
  // 49 characters is the longest name accepted; 50 is refused with a null pointer.
  EXPECT_EQ(cabin.signals.insert(std::string(50, 'N')), nullptr);
  EXPECT_NE(cabin.signals.insert(std::string(49, 'N')), nullptr);
  EXPECT_EQ(cabin.signals.find(std::string(500, 'N')), nullptr);
  cabin.signals.clear();
}

// The word-at-a-time comparisons against the byte-wise rule they implement: letters fold,
// every other byte (digits, '_', bytes above 127) compares as it is, a prefix sorts first.
TEST(SignalMap, NameComparisonsFollowTheByteWiseRule) {
  auto fold = [](unsigned char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  auto less = [&](const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
    return a.size() < b.size();
  };
  // Includes the neighbours of both letter ranges and bytes that are letters with the top bit set,
  // which a careless bit trick would fold.
  const std::string alphabet = "aAzZ_09@[`{\x80\xC1\xE1\xFF";
  std::mt19937 rng(5);
  auto text = [&] {
    std::string s(rng() % 21, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 50000; ++i) {
    std::string a = text(), b = rng() % 4 ? text() : a;
    // Flipping this bit changes the case of a letter, but also turns "@" into a backquote, which
    // must count as a different name.
    if (!b.empty() && rng() % 2) b[rng() % b.size()] ^= 0x20;  // often the same but for one case
    ASSERT_EQ(CaseInsensitiveLess{}(a, b), less(a, b)) << a << " / " << b;
    ASSERT_EQ(equalsIgnoreCase(a, b), !less(a, b) && !less(b, a)) << a << " / " << b;
  }
  // The map walks its records in that order, one record for names that differ in case only.
  cabin.signals.clear();
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i)
    if (std::string n = text(); !n.empty()) {
      names.push_back(n);
      cabin.signals.insert(n);
    }
  std::sort(names.begin(), names.end(), less);
  // unique drops only adjacent duplicates, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                return equalsIgnoreCase(a, b);
              }), names.end());
  ASSERT_EQ(cabin.signals.size(), names.size());
  std::size_t i = 0;
  for (auto& [key, r] : cabin.signals) EXPECT_TRUE(equalsIgnoreCase(r.name, names[i++])) << r.name;
  cabin.signals.clear();
}

}  // namespace
}  // namespace zrn
