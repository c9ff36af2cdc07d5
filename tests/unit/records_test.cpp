#include <gtest/gtest.h>

#include "core/records.h"

namespace zrn {
namespace {

TEST(SignalMap, LookupIsCaseInsensitiveAndOrdered) {
  signalMap.clear();
  SignalRecord* g = signalMap.insert("GEAR");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(signalMap.find("gear"), g);
  EXPECT_EQ(signalMap.insert("Gear"), g);
  signalMap.insert("A_B");
  signalMap.insert("AB");
  signalMap.insert("Aa");
  std::string order;
  for (auto& [k, r] : signalMap) order += std::string(r.name) + ",";
  EXPECT_EQ(order, "A_B,Aa,AB,GEAR,");  // '_' sorts before letters
  signalMap.clear();
}

TEST(SignalMap, FreshRecordIsZeroAndNameLimitsHold) {
  signalMap.clear();
  SignalRecord* r = signalMap.insert("X");
  EXPECT_EQ(r->rawValue, 0);
  EXPECT_EQ(r->value, 0.0f);
  EXPECT_EQ(r->inputType, 0);
  EXPECT_EQ(r->text[0], '\0');
  EXPECT_EQ(signalMap.insert(""), nullptr);
  EXPECT_EQ(signalMap.insert(std::string(50, 'N')), nullptr);
  EXPECT_NE(signalMap.insert(std::string(49, 'N')), nullptr);
  EXPECT_EQ(signalMap.find(std::string(500, 'N')), nullptr);
  signalMap.clear();
}

}  // namespace
}  // namespace zrn
