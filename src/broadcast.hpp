#pragma once
// A server-wide broadcast: every receiver sees each item published after it
// subscribed. The sender keeps only the last `capacity` items in a ring; a
// receiver that falls further behind learns how many it lost ("lagged") and
// carries on from the oldest item still kept. Publishing never waits.
//
// Receivers are polled (try_recv) by their owner; a receiver may register a
// wake-up callback that a publish calls after the item is in the ring, so an
// owner can sleep on one signal for several sources.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

template <class T>
class Broadcast : public std::enable_shared_from_this<Broadcast<T>> {
 public:
  struct Received {
    enum class Kind { Item, Empty, Lagged } kind = Kind::Empty;
    std::optional<T> item;      // with Item
    std::uint64_t missed = 0;   // with Lagged
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&& o) noexcept { *this = std::move(o); }
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        detach();
        channel_ = std::move(o.channel_);
        next_ = o.next_;
        waker_id_ = std::exchange(o.waker_id_, 0);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { detach(); }

    // Takes the next item without waiting.
    Received try_recv() {
      if (!channel_) return {};
      return channel_->take(next_);
    }
    explicit operator bool() const { return channel_ != nullptr; }

   private:
    friend class Broadcast;
    void detach() {
      if (channel_ && waker_id_ != 0) channel_->remove_waker(waker_id_);
      waker_id_ = 0;
    }
    std::shared_ptr<Broadcast> channel_;
    std::uint64_t next_ = 0;
    std::uint64_t waker_id_ = 0;
  };

  static std::shared_ptr<Broadcast> create(std::size_t capacity) {
    return std::shared_ptr<Broadcast>(new Broadcast(capacity));
  }

  // Sees only what is published from now on. `wake`, when given, is called
  // (outside the lock, from the publishing thread) after every publish.
  Receiver subscribe(std::function<void()> wake = {}) {
    Receiver r;
    r.channel_ = this->shared_from_this();
    std::lock_guard lock(mutex_);
    r.next_ = next_seq_;
    if (wake) {
      r.waker_id_ = ++last_waker_id_;
      wakers_.emplace_back(r.waker_id_, std::make_shared<std::function<void()>>(std::move(wake)));
    }
    return r;
  }

  void publish(T item) {
    std::vector<std::shared_ptr<std::function<void()>>> to_wake;
    {
      std::lock_guard lock(mutex_);
      ring_[next_seq_ % ring_.size()] = std::move(item);
      ++next_seq_;
      to_wake.reserve(wakers_.size());
      for (auto& w : wakers_) to_wake.push_back(w.second);
    }
    for (auto& w : to_wake) (*w)();
  }

  std::size_t capacity() const { return ring_.size(); }

 private:
  explicit Broadcast(std::size_t capacity) : ring_(capacity == 0 ? 1 : capacity) {}

  Received take(std::uint64_t& next) {
    std::lock_guard lock(mutex_);
    Received r;
    if (next == next_seq_) return r;
    const std::uint64_t oldest = next_seq_ > ring_.size() ? next_seq_ - ring_.size() : 0;
    if (next < oldest) {
      r.kind = Received::Kind::Lagged;
      r.missed = oldest - next;
      next = oldest;
      return r;
    }
    r.kind = Received::Kind::Item;
    r.item = ring_[next % ring_.size()];
    ++next;
    return r;
  }

  void remove_waker(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(wakers_, [id](const auto& w) { return w.first == id; });
  }

  std::mutex mutex_;
  std::vector<std::optional<T>> ring_;
  std::uint64_t next_seq_ = 0;
  std::uint64_t last_waker_id_ = 0;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> wakers_;
};

template <class T>
using BroadcastPtr = std::shared_ptr<Broadcast<T>>;

}  // namespace kestrova
