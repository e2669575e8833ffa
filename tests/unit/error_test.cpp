/*
 * Checks that an Error built with a caught exception as its cause keeps the whole chain, and how
 * full() and report() render that chain.
 */
#include <gtest/gtest.h>

#include "error.hpp"

namespace kestrova {
namespace {

TEST(Error, ContextChainsAndFullForm) {
  Error e = [] {
    try {
      // The thrown error ends up as a cause beneath the "reading /tmp/x" context, as the causes
      // list below shows.
      with_context("reading /tmp/x", [] { throw Error("permission denied"); });
    } catch (...) {
      // current_error captures the exception being handled and makes it the cause of the new
      // Error.
      return Error("loading config", current_error());
    }
    return Error("unreachable");
  }();
  EXPECT_EQ(e.message(), "loading config");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"reading /tmp/x", "permission denied"}));
  EXPECT_EQ(e.full(), "loading config: reading /tmp/x: permission denied");
  EXPECT_EQ(e.report(), "Error: loading config\n\nCaused by:\n    reading /tmp/x\n    permission denied");
  EXPECT_EQ(Error("alone").report(), "Error: alone");
}

}  // namespace
}  // namespace kestrova
