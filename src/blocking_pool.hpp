#pragma once
// The runtime's pool for blocking work: dialogs, desktop actions, process
// launches. It grows a thread whenever no thread is idle, so a job that blocks
// for hours (an unanswered dialog) never starves the ones queued behind it;
// idle threads leave after a minute.
//
// `blocking::run` is the coroutine side: it hands a callable to the pool and
// resumes the awaiting coroutine on its own executor with the callable's
// result, or rethrows what the callable threw.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrova::blocking {

// Queues `job` on the process's blocking pool. Never waits.
void submit(std::function<void()> job);

// Threads currently alive in the pool (for tests and diagnostics).
std::size_t thread_count();

// The description of a job that ended with an exception other than
// kestrova::Error: the analogue of a panicked task.
std::string panic_text(const std::exception_ptr& ep);

template <class F>
auto run(F fn) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  namespace asio = boost::asio;
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    // Nothing to hand back: run it as a job with an empty result.
    auto with_empty_result = [fn = std::move(fn)]() mutable {
      fn();
      return std::monostate{};
    };
    co_await run(std::move(with_empty_result));
  } else {
    // The initiation is a named object: GCC 12 mishandles class temporaries
    // that live across a co_await (it relocates them bytewise).
    auto initiation = [fn = std::move(fn)](auto handler) mutable {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          auto state = std::make_shared<std::tuple<F, decltype(handler), decltype(work)>>(
              std::move(fn), std::move(handler), std::move(work));
          submit([state] {
            std::exception_ptr ep;
            std::optional<R> value;
            try {
              value.emplace(std::get<0>(*state)());
            } catch (...) {
              ep = std::current_exception();
            }
            auto ex = std::get<2>(*state).get_executor();
            asio::post(ex, [state, ep, value = std::move(value)]() mutable {
              std::move(std::get<1>(*state))(ep, std::move(value));
            });
          });
        };
    auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                void(std::exception_ptr, std::optional<R>)>(std::move(initiation),
                                                                                           asio::use_awaitable);
    co_return std::move(*result);
  }
}

}  // namespace kestrova::blocking
