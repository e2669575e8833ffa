/*
 * Tests `Broadcast<T>`, a channel with a fixed capacity that many subscribers read. A subscriber
 * sees only items published after it subscribed. `try_recv` returns Empty, the next item, or
 * Lagged with a count of items dropped once the subscriber falls more than the capacity behind. A
 * waker passed to `subscribe` is called on each publish until that receiver is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "broadcast.hpp"

namespace kestrova {
namespace {

using Kind = Broadcast<int>::Received::Kind;

TEST(Broadcast, ReceiverSeesOnlyLaterItemsInOrder) {
  auto tx = Broadcast<int>::create(4);
  tx->publish(1);
  // Subscribing after item 1 was published means 1 is never delivered.
  auto rx = tx->subscribe();
  EXPECT_EQ(rx.try_recv().kind, Kind::Empty);
  tx->publish(2);
  tx->publish(3);
  EXPECT_EQ(*rx.try_recv().item, 2);
  EXPECT_EQ(*rx.try_recv().item, 3);
  EXPECT_EQ(rx.try_recv().kind, Kind::Empty);
}

TEST(Broadcast, SlowReceiverLearnsItLaggedAndResumesAtTheOldestKept) {
  // Capacity 3 with five items published keeps only 3, 4 and 5. The idle receiver has lost 1 and
  // 2, so it reports missed 2 and then resumes at 3.
  auto tx = Broadcast<int>::create(3);
  auto slow = tx->subscribe();
  auto fast = tx->subscribe();
  for (int i = 1; i <= 5; ++i) {
    tx->publish(i);
    EXPECT_EQ(*fast.try_recv().item, i);
  }
  const auto lag = slow.try_recv();
  EXPECT_EQ(lag.kind, Kind::Lagged);
  EXPECT_EQ(lag.missed, 2u);
  for (int expected : {3, 4, 5}) EXPECT_EQ(*slow.try_recv().item, expected);
  EXPECT_EQ(slow.try_recv().kind, Kind::Empty);
}

TEST(Broadcast, WakerRunsOnPublishUntilTheReceiverIsGone) {
  auto tx = Broadcast<std::string>::create(2);
  std::atomic<int> wakes{0};
  {
    auto rx = tx->subscribe([&] { ++wakes; });
    tx->publish("a");
    EXPECT_EQ(wakes, 1);
  }
  // rx was destroyed when the scope closed, so this publish must not call its waker.
  tx->publish("b");
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace kestrova
