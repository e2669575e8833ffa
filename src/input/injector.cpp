/*
 * Runs input injection on a dedicated thread with its own io_context. spawn_with starts
 * serve_queue there and returns an InputSender that feeds a channel of kQueueCapacity. On that
 * thread the coroutine calls make to build the backend and publishes its description with
 * set_chosen. It then executes requests in arrival order, answering those that carry a reply.
 * Releasing the sender closes the channel once queued requests are taken, which ends the loop and
 * shuts the backend down. The description is the one state shared across threads: chosen_mutex
 * guards it and chosen_within polls it.
 */
#include "coro.hpp"
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "input/backend.hpp"
#include "log.hpp"
#include "thread_name.hpp"

namespace kestrova::input {
namespace {

namespace asio = boost::asio;
const log::Logger lg{"kestrova_server::input"};

std::mutex chosen_mutex;
std::optional<std::string> chosen;

class Injector {
 public:
  explicit Injector(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

  // Pointer commands are logged at info level only on the first and on every thousandth, with
  // per-command detail at debug level; other commands are logged each time.
  void execute(InputRequest& request) {
    const InputCmd& command = request.command;
    if (is_pointer(command)) {
      ++pointer_events_;
      if (pointer_events_ == 1) {
        lg.info("the phone is moving the pointer, first event received and handed to the backend");
      } else if (pointer_events_ % 1000 == 0) {
        lg.info({{"pointer_events", std::to_string(pointer_events_)}}, "still receiving pointer events");
      }
      if (lg.enabled(spdlog::level::debug)) lg.debug({{"cmd", debug_form(command)}}, "inject");
    } else {
      lg.info({{"cmd", debug_form(command)}}, "inject");
    }
    // Stays default-constructed unless the backend throws, in which case it holds the Error.
    InputResult result;
    try {
      backend_->exec(command);
    } catch (...) {
      Error e = current_error();
      lg.warn({{"cmd", debug_form(command)}}, "injection failed: {}", e.message());
      result = std::move(e);
    }
    // A request without a reply channel gets no answer, even on failure.
    if (request.reply) request.reply->send(std::move(result));
  }

  void shut_down() {
    if (auto text = backend_->counters()) lg.info("injector shutting down; {}", *text);
    // Destroys the backend here, on the injector thread, before the coroutine ends.
    backend_.reset();
  }

 private:
  std::unique_ptr<Backend> backend_;
  std::uint64_t pointer_events_ = 0;
};

asio::awaitable<void> serve_queue(std::shared_ptr<InputChannel> queue, std::function<BackendChoice()> make) {
  BackendChoice choice = make();
  set_chosen(choice.description);
  Injector injector(std::move(choice.backend));
  for (;;) {
    // (A structured binding of the request would be destroyed twice by GCC 12.)
    auto received = co_await queue->async_receive(asio::as_tuple(asio::use_awaitable));
    // A set error code, as after the channel is closed, ends the loop.
    if (std::get<0>(received)) break;
    injector.execute(std::get<1>(received));
    // Drain what is already queued without suspending once per item.
    bool more = true;
    while (more) {
      // try_receive returns false once nothing is waiting.
      more = queue->try_receive([&](boost::system::error_code, InputRequest next) { injector.execute(next); });
    }
  }
  injector.shut_down();
}

// Closes the queue once the last sender is gone, but only after the injector
// has taken what was already queued.
void close_when_drained(const std::shared_ptr<asio::io_context>& ctx, const std::shared_ptr<InputChannel>& queue) {
  asio::post(*ctx, [ctx, queue] {
    // While items still wait, the check is posted again, so the coroutine on this same single
    // thread can take them before the close.
    if (queue->ready()) {
      close_when_drained(ctx, queue);
    } else {
      queue->close();
    }
  });
}

}  // namespace

InputSender spawn_with(std::function<BackendChoice()> make) {
  auto ctx = std::make_shared<asio::io_context>(1);
  auto queue = std::make_shared<InputChannel>(ctx->get_executor(), kQueueCapacity);
  asio::co_spawn(*ctx, serve_queue(queue, std::move(make)), asio::detached);
  try {
    std::thread([ctx] {
      set_thread_name("input-injector");
      ctx->run();
    }).detach();
  } catch (...) {
    throw Error("spawn injector thread", current_error());
  }
  // The sender holds only a raw pointer; the deleter owns ctx and queue and keeps them alive until
  // the drain-then-close has run.
  return InputSender(queue.get(), [ctx, queue](InputChannel*) { close_when_drained(ctx, queue); });
}

InputSender spawn(bool dry_run) {
  return spawn_with([dry_run]() -> BackendChoice {
    if (dry_run) return {std::make_unique<DryRun>(), kDryRunDescription};
    NativeBackend native = make_native_backend();
    return {std::move(native.backend), std::move(native.description)};
  });
}

void set_chosen(std::string description) {
  lg.info("input: {}", description);
  std::lock_guard lock(chosen_mutex);
  chosen = std::move(description);
}

// Polls under the lock every 40 ms until set_chosen has run or the timeout passes; a zero timeout
// checks once.
std::optional<std::string> chosen_within(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(chosen_mutex);
      if (chosen) return chosen;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

}  // namespace kestrova::input
