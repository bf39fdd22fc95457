#include "common/function_ref.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

int Apply(FunctionRef<int(int)> f, int value) { return f(value); }

TEST(FunctionRefTest, CallsTheCallableItRefersToWithoutCopyingIt) {
  int calls = 0;
  auto count = [&calls](int value) {
    ++calls;
    return value * 2;
  };
  EXPECT_EQ(Apply(count, 21), 42);
  EXPECT_EQ(Apply(count, 1), 2);
  EXPECT_EQ(calls, 2);

  // A mutable callable keeps its own state across calls: the reference reaches the object itself.
  auto counter = [n = 0](int step) mutable { return n += step; };
  const FunctionRef<int(int)> ref = counter;
  ref(5);
  EXPECT_EQ(ref(1), 6);
  EXPECT_EQ(counter(0), 6);
}

TEST(FunctionRefTest, ForwardsReferencesAndConvertsTheResult) {
  std::string text = "a";
  auto add_b = [](std::string& s) { s += "b"; };
  const FunctionRef<void(std::string&)> append = add_b;
  append(text);
  EXPECT_EQ(text, "ab");
  // A copy refers to the same callable.
  const FunctionRef<void(std::string&)> copy = append;
  copy(text);
  EXPECT_EQ(text, "abb");
  auto next = [](int v) { return v + 1; };
  const FunctionRef<long(int)> widened = next;
  EXPECT_EQ(widened(41), 42L);
}

}  // namespace
}  // namespace sfx
