#pragma once
// The injection seam and the injector thread that owns it. Everything that
// moves the pointer or types goes through one thread, "input-injector", in
// queue order; producers hand it `InputRequest`s and never touch a backend.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "input/command.hpp"

namespace kestrova::input {

class Backend {
 public:
  virtual ~Backend() = default;
  // Executes one command; throws kestrova::Error when it cannot.
  virtual void exec(const InputCmd& command) = 0;
  // A one-line summary of what was done so far, when the backend counts.
  virtual std::optional<std::string> counters() const { return std::nullopt; }
};

// Counts what it would have done; injects nothing.
class DryRun final : public Backend {
 public:
  void exec(const InputCmd& command) override;
  std::optional<std::string> counters() const override;

  std::uint64_t moves = 0;
  std::uint64_t scrolls = 0;
  std::uint64_t clicks = 0;
  std::uint64_t keys = 0;
};

// Refuses every command with the same explanation, so that nothing is ever
// counted as injected on a system where input cannot be synthesised.
class Refusing final : public Backend {
 public:
  explicit Refusing(std::string reason) : reason_(std::move(reason)) {}
  void exec(const InputCmd& command) override;

 private:
  std::string reason_;
};

// The text published for the dry-run backend.
inline constexpr const char* kDryRunDescription = "nothing, dry-run counts events instead of injecting them";

// The platform's own backend for real input, and its description for the
// console banner. Implemented per platform.
struct NativeBackend {
  std::unique_ptr<Backend> backend;
  std::string description;
};
NativeBackend make_native_backend();

// Starts the injector thread and returns the first sender of its queue
// (capacity 1024). Throws "spawn injector thread" when the thread cannot start.
InputSender spawn(bool dry_run);

// Same, with a backend made on the injector thread by `make` (tests plug in
// their own backend this way).
struct BackendChoice {
  std::unique_ptr<Backend> backend;
  std::string description;
};
InputSender spawn_with(std::function<BackendChoice()> make);

// The description of the input path in use: logged as "input: {}" and stored.
void set_chosen(std::string description);
// Waits up to `timeout` for the description, looking every 40 ms.
std::optional<std::string> chosen_within(std::chrono::milliseconds timeout);

}  // namespace kestrova::input
