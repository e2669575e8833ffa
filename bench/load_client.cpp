// Loopback load client. In one run it measures
//   1. the floor: a text-frame round trip against a bare Beast echo server in this process;
//   2. the server's `click` with id -> `ack` round trip (server in dry-run, child process);
//   3. the rate at which binary pointer records are executed by the dry-run injector.
// Usage: load_client PATH_TO_KESTROVA_SERVER [ROUND_TRIPS]

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "crypto.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Socket = websocket::stream<tcp::socket>;

namespace {

constexpr int kWarmup = 2000;
constexpr int kPointerFrames = 2000;
constexpr int kRecordsPerFrame = 1000;
const std::string kToken = "bench-token-0123456789abcdef";

struct Percentiles {
  double p50_us;
  double p99_us;
};

Percentiles percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

std::string click_text(long id) { return R"({"t":"click","btn":"l","id":)" + std::to_string(id) + "}"; }

// Connects a WebSocket client to 127.0.0.1:port, retrying while the server starts.
std::unique_ptr<Socket> connect_ws(asio::io_context& io, unsigned short port) {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  for (;;) {
    try {
      auto ws = std::make_unique<Socket>(io);
      beast::get_lowest_layer(*ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
      beast::get_lowest_layer(*ws).set_option(tcp::no_delay(true));
      ws->handshake("127.0.0.1:" + std::to_string(port), "/");
      return ws;
    } catch (const std::exception&) {
      if (Clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// A bare Beast echo server on an ephemeral loopback port, serving one connection.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() { thread_.join(); }
  unsigned short port() const { return port_; }

 private:
  void serve() {
    try {
      Socket ws(acceptor_.accept());
      beast::get_lowest_layer(ws).set_option(tcp::no_delay(true));
      ws.accept();
      beast::flat_buffer buffer;
      for (;;) {
        ws.read(buffer);
        ws.text(ws.got_text());
        ws.write(buffer.data());
        buffer.consume(buffer.size());
      }
    } catch (const std::exception&) {
      // The client closing the connection ends the echo loop.
    }
  }
  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

// Reads text frames until one whose "t" is `type` (and, if given, whose "id" matches).
nlohmann::json read_until(Socket& ws, beast::flat_buffer& buffer, const std::string& type, long id = -1) {
  for (;;) {
    ws.read(buffer);
    auto msg = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    buffer.consume(buffer.size());
    if (msg.is_object() && msg.value("t", "") == type && (id < 0 || msg.value("id", -1L) == id)) return msg;
    if (msg.is_object() && (msg.value("t", "") == "error" || msg.value("t", "") == "nack"))
      throw std::runtime_error("server answered " + msg.dump());
  }
}

std::vector<double> measure_echo(asio::io_context& io, int n) {
  EchoServer server;
  auto ws = connect_ws(io, server.port());
  ws->text(true);
  beast::flat_buffer buffer;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < kWarmup + n; ++i) {
    const std::string text = click_text(i);
    const auto start = Clock::now();
    ws->write(asio::buffer(text));
    read_until(*ws, buffer, "click", i);  // parsed like the server's answers, so both sides pay the same
    const auto end = Clock::now();
    if (i >= kWarmup) samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  ws->close(websocket::close_code::normal);
  return samples;
}

// The server as a child process whose standard output is read by a thread that
// keeps the dry-run backend's latest move count.
class ServerProcess {
 public:
  ServerProcess(const std::string& exe, const std::filesystem::path& dir, unsigned short port) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string config = (dir / "config.json").string();
    const std::string port_text = std::to_string(port);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
      setenv("XDG_STATE_HOME", dir.c_str(), 1);
      setenv("HOME", dir.c_str(), 1);
      setenv("NO_COLOR", "1", 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execl(exe.c_str(), exe.c_str(), "--dry-run", "--serve", "--port", port_text.c_str(), "--config", config.c_str(),
            static_cast<char*>(nullptr));
      std::perror("exec");
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    reader_ = std::thread([this] { read_output(); });
  }
  ~ServerProcess() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();
    std::fclose(out_);
  }
  long last_moves() const { return last_moves_.load(); }
  long counter_lines() const { return counter_lines_.load(); }

 private:
  void read_output() {
    static const std::regex moves(R"(dry-run.*moves=(\d+))");
    char line[4096];
    std::smatch m;
    while (std::fgets(line, sizeof line, out_)) {
      const std::string text(line);
      if (std::regex_search(text, m, moves)) {
        last_moves_ = std::max(last_moves_.load(), std::stol(m[1].str()));
        ++counter_lines_;
      }
    }
  }
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::thread reader_;
  std::atomic<long> last_moves_{0};
  std::atomic<long> counter_lines_{0};
};

bool port_free(asio::io_context& io, unsigned short port) {
  try {
    tcp::acceptor a(io, tcp::endpoint(tcp::v4(), port));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A port whose successor (the pairing page) is free as well.
unsigned short free_port_pair(asio::io_context& io) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = a.local_endpoint().port();
    a.close();
    if (port < 65535 && port_free(io, port) && port_free(io, static_cast<unsigned short>(port + 1))) return port;
  }
  throw std::runtime_error("no free port pair");
}

void write_config(const std::filesystem::path& dir, unsigned short port) {
  const nlohmann::json config = {
      {"server_id", "bench"},
      {"name", "bench"},
      {"port", port},
      {"trusted",
       {{{"device_id", "bench-phone"},
         {"name", "bench"},
         {"token_hash", kestrova::crypto::sha256_hex(kToken)},
         {"added_unix", 1}}}}};
  std::ofstream(dir / "config.json") << config.dump(2);
}

struct PointerResult {
  long sent;
  double seconds;
  long executed;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: load_client PATH_TO_KESTROVA_SERVER [ROUND_TRIPS]\n";
    return 2;
  }
  const std::string exe = argv[1];
  const int n = argc > 2 ? std::atoi(argv[2]) : 20000;
  try {
    asio::io_context io;

    std::cout << "floor: bare Beast echo, " << n << " round trips..." << std::endl;
    const Percentiles floor = percentiles(measure_echo(io, n));

    char dir_template[] = "/tmp/kestrova-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(dir_template);
    const unsigned short port = free_port_pair(io);
    write_config(dir, port);

    Percentiles server{};
    PointerResult pointer{};
    {
      ServerProcess child(exe, dir, port);
      auto ws = connect_ws(io, port);
      beast::flat_buffer buffer;
      ws->text(true);
      const nlohmann::json hello = {
          {"t", "hello"}, {"device_id", "bench-phone"}, {"device_name", "bench"}, {"token", kToken}, {"proto", 1}};
      ws->write(asio::buffer(hello.dump()));
      read_until(*ws, buffer, "welcome");

      std::cout << "server: click -> ack, " << n << " round trips..." << std::endl;
      std::vector<double> samples;
      samples.reserve(static_cast<std::size_t>(n));
      long id = 0;
      for (int i = 0; i < kWarmup + n; ++i) {
        const std::string text = click_text(++id);
        const auto start = Clock::now();
        ws->write(asio::buffer(text));
        read_until(*ws, buffer, "ack", id);
        const auto end = Clock::now();
        if (i >= kWarmup) samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
      server = percentiles(std::move(samples));

      std::cout << "server: pointer records..." << std::endl;
      std::string frame;
      for (int r = 0; r < kRecordsPerFrame; ++r) frame.append({'\x01', '\x01', '\x00', '\x00', '\x00'});
      const auto start = Clock::now();
      ws->binary(true);
      for (int f = 0; f < kPointerFrames; ++f) ws->write(asio::buffer(frame));
      ws->text(true);
      ws->write(asio::buffer(click_text(++id)));
      // The injector runs requests in order, so this ack follows every record before it.
      read_until(*ws, buffer, "ack", id);
      const auto end = Clock::now();
      pointer.sent = static_cast<long>(kPointerFrames) * kRecordsPerFrame;
      pointer.seconds = std::chrono::duration<double>(end - start).count();

      // The backend logs its counters every 100 commands; 100 more acknowledged clicks
      // guarantee a line written after the last move, which then holds the final count.
      const long lines_before = child.counter_lines();
      for (int i = 0; i < 100; ++i) {
        ws->write(asio::buffer(click_text(++id)));
        read_until(*ws, buffer, "ack", id);
      }
      for (int i = 0; i < 100 && child.counter_lines() == lines_before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pointer.executed = child.last_moves();
      ws->close(websocket::close_code::normal);
    }
    std::filesystem::remove_all(dir);

    std::printf("\n%-34s %12s %12s\n", "round trip (us)", "p50", "p99");
    std::printf("%-34s %12.1f %12.1f\n", "bare Beast echo (floor)", floor.p50_us, floor.p99_us);
    std::printf("%-34s %12.1f %12.1f\n", "server click -> ack", server.p50_us, server.p99_us);
    std::printf("%-34s %12.2f %12.2f\n", "ratio to floor", server.p50_us / floor.p50_us, server.p99_us / floor.p99_us);
    std::printf("\n%-34s %12ld\n", "pointer records sent", pointer.sent);
    std::printf("%-34s %12.3f\n", "elapsed until trailing ack (s)", pointer.seconds);
    std::printf("%-34s %12.0f\n", "records sent / s", static_cast<double>(pointer.sent) / pointer.seconds);
    std::printf("%-34s %12ld\n", "records executed", pointer.executed);
    std::printf("%-34s %12ld\n", "records dropped", pointer.sent - pointer.executed);
    std::printf("%-34s %12.0f\n", "records executed / s", static_cast<double>(pointer.executed) / pointer.seconds);
    std::printf(
        "\nexecuted = the dry-run backend's final \"moves=\" count from its counter log line on the\n"
        "server's standard output (the session sends no moves besides these records);\n"
        "dropped = sent - executed. Elapsed runs from the first frame to the ack of a click sent\n"
        "after the last frame, which the in-order injector answers after every earlier record.\n");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "load_client: " << e.what() << "\n";
    return 1;
  }
}
