#include "blocking_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "error.hpp"

namespace kestrova::blocking {
namespace {

using namespace std::chrono_literals;

class Pool {
 public:
  void submit(std::function<void()> job) {
    bool grow = false;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // Every idle thread takes one queued job; busy threads may be blocked
      // for good, so a job without an idle thread gets a new one.
      if (idle_ < jobs_.size()) {
        grow = true;
        ++threads_;
      }
    }
    if (grow) {
      std::thread([this] { work(); }).detach();
    } else {
      ready_.notify_one();
    }
  }

  std::size_t threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!jobs_.empty()) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
          job();
        } catch (...) {
          // run() reports through its handler; a bare job has nobody to tell.
        }
        job = nullptr;
        lock.lock();
      }
      ++idle_;
      ready_.wait_for(lock, 60s, [this] { return !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) {
        --threads_;
        return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

Pool& pool() {
  static Pool* p = new Pool;  // lives until exit; detached threads may still use it
  return *p;
}

}  // namespace

void submit(std::function<void()> job) { pool().submit(std::move(job)); }

std::size_t thread_count() { return pool().threads(); }

std::string panic_text(const std::exception_ptr& ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return std::string("blocking task panicked: ") + e.what();
  } catch (...) {
    return "blocking task panicked";
  }
}

}  // namespace kestrova::blocking
