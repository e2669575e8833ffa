#include "actions.hpp"

#include "error.hpp"

// The desktop actions of this platform are not written yet: every action
// fails with the same explanation, which reaches the phone in its nack.
namespace kestrova::actions {
namespace {
[[noreturn]] void unavailable() { throw Error("not available on this platform"); }
}  // namespace

void media(std::string_view) { unavailable(); }
void mute_toggle() { unavailable(); }
std::int64_t volume_get() { unavailable(); }
void volume_set(std::int64_t) { unavailable(); }
void power(std::string_view) { unavailable(); }
std::vector<protocol::AppInfo> running_apps() { unavailable(); }

}  // namespace kestrova::actions
