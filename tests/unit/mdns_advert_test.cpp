/*
 * Checks how the mDNS advertisement is built from a display name, port, id and host, and how
 * AddressWatch decides when to rebuild the registration. The watcher runs against hooks the
 * fixture supplies: a clock it advances, an address list it sets, and a rebuild callback that
 * records its argument and can be made to throw. Each table step moves the clock, sets the
 * addresses and the failure switch, calls check once, and compares the reason returned, the
 * rebuild attempted and the state kept afterwards.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "discovery/advert.hpp"
#include "discovery/platform.hpp"
#include "error.hpp"

namespace kestrova::discovery {
namespace {

using boost::asio::ip::make_address;

TEST(MdnsAdvert, InstanceNameShowsAPortOffTheDefault) {
  // Only a port other than 1978 is added to the visible instance name.
  EXPECT_EQ(instance_name("Study PC", 1978), "Study PC");
  EXPECT_EQ(instance_name("Study PC", 2000), "Study PC (port 2000)");
}

TEST(MdnsAdvert, HostNameEndsInASingleLocal) {
  // Any number of trailing ".local" suffixes collapse to one, other domains get ".local."
  // appended, and no host gives a fixed default.
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"study", "study.local."},
      {"study.local", "study.local."},
      {"study.local.local", "study.local."},
      {"study.lan", "study.lan.local."},
      {std::nullopt, "palavine.local."},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(record_host_name(host), expected) << host.value_or("(none)");
}

TEST(MdnsAdvert, TxtPropertiesInTheirFixedOrder) {
  const Advert a = Advert::make("Study PC", 2000, "id-1", "study");
  EXPECT_EQ(a.instance, "Study PC (port 2000)");
  EXPECT_EQ(a.host, "study.local.");
  // The properties must come in exactly this order, since TxtProperties is compared as an ordered
  // list.
  EXPECT_EQ(a.txt(), (TxtProperties{{"proto", "1"}, {"os", std::string(platform::os_name())}, {"ver", "0.1.0"},
                                    {"id", "id-1"}}));
  EXPECT_EQ(platform::os_name(), "linux");
}

TEST(MdnsAdvert, InfoCarriesTheAddressesOrFallsBackToAutomatic) {
  const Advert a = Advert::make("Study PC", 1978, "id-1", "study");
  // With an explicit address list, automatic addresses are off, and the full instance name is the
  // instance label followed by the service type.
  const auto info = a.info({make_address("192.168.1.20")});
  EXPECT_FALSE(info.auto_addresses);
  EXPECT_EQ(info.instance_name().to_string(), "Study PC._palavine._tcp.local.");
  EXPECT_EQ(info.port, 1978);
  // An empty list means the addresses are left to be found automatically.
  EXPECT_TRUE(a.info({}).auto_addresses);

  // 70 bytes is over the 63-byte label limit, so info throws; the Error's top message is the
  // building context, not the label error underneath.
  const Advert too_long = Advert::make(std::string(70, 'n'), 1978, "id", "study");
  try {
    (void)too_long.info({});
    FAIL() << "a 70-byte instance name cannot be carried";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "building service info");
  }
}

TEST(MdnsAdvert, DescribeJoinsAddresses) {
  // No addresses give an empty string, and several are joined with ", ".
  EXPECT_EQ(describe({}), "");
  EXPECT_EQ(describe({make_address("10.0.0.5"), make_address("fe80::1")}), "10.0.0.5, fe80::1");
}

// The watcher against a clock and an address source that the test drives.
class AddressWatchTable : public ::testing::Test {
 protected:
  struct Step {
    std::chrono::milliseconds advance;
    Addresses addresses;
    bool rebuild_fails;
    std::optional<std::string_view> expected;
  };

  // Builds a fresh watcher from the registered addresses and runs the steps in order against it.
  void run(const Addresses& registered, const std::vector<Step>& steps) {
    AddressWatch::Hooks hooks;
    // The hooks read the fixture's members each time they are called, so every change a step makes
    // is seen by the next check.
    hooks.addresses = [this] { return current_; };
    hooks.now = [this] { return now_; };
    hooks.rebuild = [this](const Addresses& to) {
      rebuilt_with_.push_back(to);
      // Throws an Error with a cause, as a failed registration would, when the step asks for a
      // failure.
      if (fail_) throw Error("registering on the fresh daemon", Error("socket gone"));
    };
    AddressWatch watch(hooks, registered);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const auto& step = steps[i];
      now_ += step.advance;
      current_ = step.addresses;
      fail_ = step.rebuild_fails;
      const auto before = rebuilt_with_.size();
      EXPECT_EQ(watch.check(), step.expected) << "step " << i;
      // A rebuild is attempted exactly when there is a reason, with the new addresses.
      ASSERT_EQ(rebuilt_with_.size(), before + (step.expected ? 1 : 0)) << "step " << i;
      if (step.expected) {
        EXPECT_EQ(rebuilt_with_.back(), step.addresses) << "step " << i;
      }
      // The watcher's last addresses are compared only after a rebuild that succeeded.
      const bool took = step.expected && !step.rebuild_fails;
      if (took) {
        EXPECT_EQ(watch.state().last, step.addresses) << "step " << i;
      }
    }
  }

  WatchClock::time_point now_{};
  Addresses current_;
  bool fail_ = false;
  std::vector<Addresses> rebuilt_with_;
};

const Addresses kHome{make_address("192.168.1.20")};
const Addresses kCafe{make_address("10.0.0.7")};
const Addresses kBoth{make_address("192.168.1.20"), make_address("10.0.0.7")};
const Addresses kBothSwapped{make_address("10.0.0.7"), make_address("192.168.1.20")};
const Addresses kNone{};
constexpr std::chrono::milliseconds kTick = kAddressCheckInterval;

TEST_F(AddressWatchTable, NetworkLostThenBack) {
  // Losing every address triggers no rebuild. When the addresses return, they are rebuilt with the
  // came-back reason even though they equal the registered ones.
  run(kHome, {
                 {kTick, kHome, false, std::nullopt},
                 {kTick, kNone, false, std::nullopt},
                 {kTick, kNone, false, std::nullopt},
                 {kTick, kHome, false, kReasonCameBack},  // same addresses as before, still rebuilt
                 {kTick, kHome, false, std::nullopt},
             });
}

TEST_F(AddressWatchTable, MovedAndReordered) {
  // Any change in the list counts as moved, even one that only swaps the order.
  run(kHome, {
                 {kTick, kCafe, false, kReasonMoved},
                 {kTick, kCafe, false, std::nullopt},
                 {kTick, kBoth, false, kReasonMoved},
                 {kTick, kBothSwapped, false, kReasonMoved},  // only the order changed
                 {kTick, kBothSwapped, false, std::nullopt},
             });
}

TEST_F(AddressWatchTable, PeriodicRefreshAfterTenMinutesInWholeSeconds) {
  using std::chrono::milliseconds;
  // The refresh fires once 600 whole seconds have passed since the last rebuild: 599 900 ms
  // truncates to 599 s, and 100 ms more reaches 600. The last two steps add kTick and then 590 s
  // and expect the next refresh, so the count starts again at the rebuild.
  run(kHome, {
                 {milliseconds(599'900), kHome, false, std::nullopt},  // 599.9 s is 599 whole seconds
                 {milliseconds(100), kHome, false, kReasonRefresh},
                 {kTick, kHome, false, std::nullopt},  // counted from the rebuild, not from the start
                 {milliseconds(590'000), kHome, false, kReasonRefresh},
             });
}

TEST_F(AddressWatchTable, FailedRebuildIsRetriedWithTheSameReason) {
  // A failed rebuild changes nothing, so the same reason comes back on every check until a rebuild
  // succeeds. Losing the addresses and getting them back gives came-back, retried the same way.
  run(kHome, {
                 {kTick, kCafe, true, kReasonMoved},
                 {kTick, kCafe, true, kReasonMoved},
                 {kTick, kCafe, false, kReasonMoved},
                 {kTick, kCafe, false, std::nullopt},
                 {kTick, kNone, false, std::nullopt},
                 {kTick, kCafe, true, kReasonCameBack},
                 {kTick, kCafe, false, kReasonCameBack},
                 {kTick, kCafe, false, std::nullopt},
             });
}

TEST_F(AddressWatchTable, AFailedRefreshKeepsTheOldRebuildTime) {
  // The failed refresh leaves the old rebuild time in place, so the very next tick asks for a
  // refresh again.
  run(kHome, {
                 {std::chrono::seconds(600), kHome, true, kReasonRefresh},
                 {kTick, kHome, false, kReasonRefresh},
                 {kTick, kHome, false, std::nullopt},
             });
}

}  // namespace
}  // namespace kestrova::discovery
