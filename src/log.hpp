#pragma once
// Structured logging: every record has a UTC time, a level, a target (the
// module path, such as "kestrova_server::server"), a message and name=value
// fields. Records go to standard output and, when the folder is usable, to an
// append-only file written by a background thread that never makes a caller wait.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

namespace kestrova::log {

// The environment variable that holds the filter directives.
inline constexpr const char* kFilterVariable = "KESTROVA_LOG";
inline constexpr std::size_t kFileQueueCapacity = 128'000;

// One named field of a record; values are formatted by the caller.
struct Field {
  std::string_view name;
  std::string_view value;
};
using Fields = std::initializer_list<Field>;

// Sets up the outputs: standard output, plus `log_dir`/kestrova-server.log when
// `log_dir` is given. Reads the filter and NO_COLOR from the environment.
void init(const std::optional<std::filesystem::path>& log_dir);

// Writes everything still queued for the file (used before a process exits).
void flush();

// Parses directives such as "info,kestrova_server::server=debug"; returns the
// level for `target` (the most specific matching prefix wins), or nothing when
// the text does not parse.
std::optional<spdlog::level::level_enum> level_for(std::string_view directives, std::string_view target);

// A handle for one target. Cheap to copy; the level check is done before any
// formatting so disabled records cost almost nothing.
class Logger {
 public:
  explicit Logger(std::string target);

  bool enabled(spdlog::level::level_enum level) const { return impl_->should_log(level); }

  template <class... A>
  void log(spdlog::level::level_enum level, Fields fields, fmt::format_string<A...> f, A&&... args) const {
    if (!enabled(level)) return;
    emit(level, fields, fmt::format(f, std::forward<A>(args)...));
  }

  template <class... A> void debug(Fields fl, fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::debug, fl, f, std::forward<A>(a)...); }
  template <class... A> void info(Fields fl, fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::info, fl, f, std::forward<A>(a)...); }
  template <class... A> void warn(Fields fl, fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::warn, fl, f, std::forward<A>(a)...); }
  template <class... A> void error(Fields fl, fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::err, fl, f, std::forward<A>(a)...); }

  template <class... A> void debug(fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::debug, {}, f, std::forward<A>(a)...); }
  template <class... A> void info(fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::info, {}, f, std::forward<A>(a)...); }
  template <class... A> void warn(fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::warn, {}, f, std::forward<A>(a)...); }
  template <class... A> void error(fmt::format_string<A...> f, A&&... a) const { log(spdlog::level::err, {}, f, std::forward<A>(a)...); }

 private:
  void emit(spdlog::level::level_enum level, Fields fields, std::string message) const;
  std::shared_ptr<spdlog::logger> impl_;
};

}  // namespace kestrova::log
