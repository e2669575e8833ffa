#include "log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace kestrova::log {
namespace {

using spdlog::level::level_enum;

// Upper-case level words, padded to one width: "DEBUG", "INFO ", "WARN ", "ERROR".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view word;
    switch (msg.level) {
      case level_enum::trace: word = "TRACE"; break;
      case level_enum::debug: word = "DEBUG"; break;
      case level_enum::info: word = "INFO "; break;
      case level_enum::warn: word = "WARN "; break;
      default: word = "ERROR"; break;
    }
    dest.append(word.data(), word.data() + word.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  f->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
  return f;
}

// Standard output. Written with stdio on every platform so that redirected
// output of a windowed Windows program still arrives.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ConsoleSink(bool colour) : colour_(colour) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (colour_ && msg.color_range_end > msg.color_range_start) {
      std::fwrite(line.data(), 1, msg.color_range_start, stdout);
      std::fputs(colour_code(msg.level), stdout);
      std::fwrite(line.data() + msg.color_range_start, 1, msg.color_range_end - msg.color_range_start, stdout);
      std::fputs("\033[0m", stdout);
      std::fwrite(line.data() + msg.color_range_end, 1, line.size() - msg.color_range_end, stdout);
    } else {
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
  }
  void flush_() override { std::fflush(stdout); }

 private:
  static const char* colour_code(level_enum level) {
    switch (level) {
      case level_enum::trace: return "\033[35m";
      case level_enum::debug: return "\033[34m";
      case level_enum::info: return "\033[32m";
      case level_enum::warn: return "\033[33m";
      default: return "\033[31m";
    }
  }
  bool colour_;
};

// The log file. Records are formatted by the caller and handed to a writer
// thread through a bounded queue; when the queue is full the new record is
// dropped, so logging never makes a runtime thread wait on the disk.
// After each batch the writer lets records gather for a short while before it
// writes again, and only a writer asleep for good is woken: a steady stream of
// records then costs the logging threads no wake-up call and the writer one
// write per interval rather than one per record.
class QueuedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit QueuedFileSink(std::FILE* file) : file_(file) {
    std::thread([this] { write_loop(); }).detach();
  }

  void drain() {
    std::unique_lock lock(queue_mutex_);
    ready_.notify_one();  // cuts a gathering interval short
    drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    bool wake = false;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.size() >= kFileQueueCapacity) return;
      queue_.emplace_back(line.data(), line.size());
      wake = asleep_;
    }
    if (wake) ready_.notify_one();
  }
  void flush_() override {}

 private:
  static constexpr std::chrono::milliseconds kGatherInterval{5};

  void write_loop() {
    std::deque<std::string> batch;
    const auto has_records = [this] { return !queue_.empty(); };
    for (;;) {
      {
        std::unique_lock lock(queue_mutex_);
        writing_ = false;
        drained_.notify_all();
        if (!ready_.wait_for(lock, kGatherInterval, has_records)) {
          asleep_ = true;
          ready_.wait(lock, has_records);
          asleep_ = false;
        }
        batch.swap(queue_);
        writing_ = true;
      }
      for (const auto& line : batch) std::fwrite(line.data(), 1, line.size(), file_);
      std::fflush(file_);
      batch.clear();
    }
  }

  std::FILE* file_;
  std::mutex queue_mutex_;
  std::condition_variable ready_;
  std::condition_variable drained_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool asleep_ = false;
};

std::optional<level_enum> parse_level(std::string_view word) {
  static const std::map<std::string_view, level_enum> words{
      {"trace", level_enum::trace}, {"debug", level_enum::debug}, {"info", level_enum::info},
      {"warn", level_enum::warn},   {"error", level_enum::err},   {"off", level_enum::off}};
  std::string lower(word);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = words.find(lower);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A target matches a directive's target when it equals it or continues it
// with "::" (so "kestrova_server::server" covers "kestrova_server::server::session").
bool covers(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// Process-wide logging state. Deliberately never destroyed: the file writer
// thread is detached and may still run while static objects are torn down.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<QueuedFileSink> file;
  std::string directives = "info";

  level_enum level_of(std::string_view target) const {
    return level_for(directives, target).value_or(level_enum::info);
  }
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::optional<level_enum> level_for(std::string_view directives, std::string_view target) {
  level_enum fallback = level_enum::info;
  std::optional<level_enum> best;
  std::size_t best_length = 0;
  std::size_t start = 0;
  while (start <= directives.size()) {
    std::size_t end = directives.find(',', start);
    if (end == std::string_view::npos) end = directives.size();
    std::string_view part = trim(directives.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        fallback = *level;
      } else if (covers(part, target) && part.size() >= best_length) {
        best = level_enum::trace;  // a bare target enables everything for it
        best_length = part.size();
      }
      continue;
    }
    const std::string_view name = trim(part.substr(0, eq));
    const auto level = parse_level(trim(part.substr(eq + 1)));
    if (name.empty() || !level) return std::nullopt;
    if (covers(name, target) && name.size() >= best_length) {
      best = *level;
      best_length = name.size();
    }
  }
  return best.value_or(fallback);
}

void init(const std::optional<std::filesystem::path>& log_dir) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const std::string directives = env_or_empty(kFilterVariable);
  r.directives = level_for(directives, "").has_value() && !directives.empty() ? directives : "info";

  const bool colour = env_or_empty("NO_COLOR").empty();
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks{std::make_shared<ConsoleSink>(colour)};
  if (log_dir) {
    // An unusable file leaves standard output as the only output.
    if (std::FILE* file = std::fopen((*log_dir / "kestrova-server.log").string().c_str(), "ab")) {
      r.file = std::make_shared<QueuedFileSink>(file);
      sinks.push_back(r.file);
    }
  }
  for (auto& sink : sinks) sink->set_formatter(make_formatter());
  r.outputs->set_sinks(std::move(sinks));
  for (auto& [target, logger] : r.loggers) logger->set_level(r.level_of(target));
}

void flush() {
  Registry& r = registry();
  std::shared_ptr<QueuedFileSink> file;
  {
    std::lock_guard lock(r.mutex);
    file = r.file;
  }
  if (file) file->drain();
}

Logger::Logger(std::string target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it == r.loggers.end()) {
    auto logger = std::make_shared<spdlog::logger>(target, r.outputs);
    logger->set_level(r.level_of(target));
    it = r.loggers.emplace(std::move(target), std::move(logger)).first;
  }
  impl_ = it->second;
}

void Logger::emit(level_enum level, Fields fields, std::string message) const {
  for (const Field& field : fields) {
    message += ' ';
    message += field.name;
    message += '=';
    message += field.value;
  }
  impl_->log(level, message);
}

}  // namespace kestrova::log
