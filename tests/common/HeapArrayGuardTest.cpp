/*
 * Checks that an armed HeapArrayGuard runs delete[] on its whole array when it leaves scope, both
 * normally and through an exception. Once disarmed, it leaves the array to whoever took it with
 * GetTarget.
 */
#include "vexa/templates/patterns/HeapArrayGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using vexa::templates::patterns::HeapArrayGuard;

// Counts Counted destructions for both tests, and each test resets it before use.
int destroyed = 0;
struct Counted {
  ~Counted() { ++destroyed; }
};

TEST(HeapArrayGuardTest, DeletesTheWholeArrayOnEveryPathOutWhileArmed) {
  destroyed = 0;
  { const HeapArrayGuard<Counted> guard(new Counted[3]); }
  EXPECT_EQ(3, destroyed);

  destroyed = 0;
  EXPECT_THROW(
      {
        const HeapArrayGuard<Counted> guard(new Counted[2]);
        throw std::runtime_error("parse failed");
      },
      std::runtime_error);
  EXPECT_EQ(2, destroyed);
}

TEST(HeapArrayGuardTest, DisarmedGuardLeavesTheArrayToItsNewOwner) {
  destroyed = 0;
  Counted* kept = nullptr;
  {
    HeapArrayGuard<Counted> guard(new Counted[4]);
    guard.SetArmed(false);
    kept = guard.GetTarget();
  }
  EXPECT_EQ(0, destroyed);
  delete[] kept;
  EXPECT_EQ(4, destroyed);
}

}  // namespace
