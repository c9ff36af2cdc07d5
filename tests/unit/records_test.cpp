#include <gtest/gtest.h>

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
  EXPECT_EQ(cabin.signals.insert(std::string(50, 'N')), nullptr);
  EXPECT_NE(cabin.signals.insert(std::string(49, 'N')), nullptr);
  EXPECT_EQ(cabin.signals.find(std::string(500, 'N')), nullptr);
  cabin.signals.clear();
}

}  // namespace
}  // namespace zrn
