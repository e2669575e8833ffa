// Loopback load client. In one run it measures
//   1. the floor: a text-frame round trip against a bare Beast echo server in this process;
//   2. the server's `click` with id -> `ack` round trip (server as a child process), and
//      its `ping` -> `pong`, answered without the injector, which splits the click's time
//      into connection and session on one side and the injector on the other;
//   3. the paced pointer record rate: one frame of records, then a click whose ack
//      proves every record of the frame executed, repeated; nothing can be dropped;
//   4. with a dry-run server only: a burst of frames sent as fast as possible, its
//      executed and dropped records counted from the dry-run backend's counter line.
// Usage:
//   load_client PATH_TO_KESTROVA_SERVER [ROUND_TRIPS]     (the server in dry-run)
//   load_client [ROUND_TRIPS] -- SERVER_COMMAND...         (any server command line)
// The client appends `--serve --port P --config PATH` to the server command.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crypto.hpp"
#include "server_process.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Socket = websocket::stream<tcp::socket>;

namespace {

constexpr int kWarmup = 2000;
constexpr int kBurstFrames = 2000;
// At most this many records per frame: with the click behind them they fit the
// injector's 1024-slot queue, so a paced frame never loses a record.
constexpr int kRecordsPerFrame = 1000;
constexpr double kPacedSeconds = 5.0;
constexpr int kPacedMinFrames = 3;
// The Windows build under Wine takes up to a minute to start listening.
constexpr auto kStartTimeout = std::chrono::seconds(180);
const std::string kToken = "bench-token-0123456789abcdef";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  int round_trips = 20000;
  std::vector<std::string> command;
  bool dry_run = false;
};

const char* const kUsage =
    "usage: load_client PATH_TO_KESTROVA_SERVER [ROUND_TRIPS]\n"
    "       load_client [ROUND_TRIPS] -- SERVER_COMMAND...\n";

Options parse_options(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto separator = std::find(args.begin(), args.end(), "--");
  Options o;
  std::vector<std::string> before(args.begin(), separator);
  if (separator != args.end()) {
    o.command.assign(separator + 1, args.end());
  } else if (!before.empty()) {
    o.command = {before.front(), "--dry-run"};
    before.erase(before.begin());
  }
  if (o.command.empty() || before.size() > 1) throw UsageError(kUsage);
  if (!before.empty()) o.round_trips = std::atoi(before.front().c_str());
  if (o.round_trips <= 0) throw UsageError(kUsage);
  o.dry_run = std::find(o.command.begin(), o.command.end(), "--dry-run") != o.command.end();
  return o;
}

struct Percentiles {
  double p50_us;
  double p99_us;
};

Percentiles percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::string click_text(long id) { return R"({"t":"click","btn":"l","id":)" + std::to_string(id) + "}"; }
std::string ping_text(long id) { return R"({"t":"ping","id":)" + std::to_string(id) + "}"; }

// Connects a WebSocket client to 127.0.0.1:port, retrying while the server starts
// (and for as long as `alive` says it may still come up).
template <class Alive>
std::unique_ptr<Socket> connect_ws(asio::io_context& io, unsigned short port, Alive alive) {
  const auto deadline = Clock::now() + kStartTimeout;
  for (;;) {
    try {
      auto ws = std::make_unique<Socket>(io);
      beast::get_lowest_layer(*ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
      beast::get_lowest_layer(*ws).set_option(tcp::no_delay(true));
      ws->handshake("127.0.0.1:" + std::to_string(port), "/");
      return ws;
    } catch (const std::exception&) {
      if (Clock::now() > deadline || !alive()) throw;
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
  auto ws = connect_ws(io, server.port(), [] { return true; });
  ws->text(true);
  beast::flat_buffer buffer;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < kWarmup + n; ++i) {
    const std::string text = click_text(i);
    const auto start = Clock::now();
    ws->write(asio::buffer(text));
    read_until(*ws, buffer, "click", i);  // parsed like the server's answers, so both sides pay the same
    if (i >= kWarmup) samples.push_back(micros_since(start));
  }
  ws->close(websocket::close_code::normal);
  return samples;
}

// One paired connection to the server; ids of the clicks it sends count up from 1.
struct Session {
  std::unique_ptr<Socket> ws;
  beast::flat_buffer buffer;
  long last_id = 0;
  long last_ping = 0;

  // Sends a click and waits for its ack; the in-order injector answers it only
  // after every request sent before it has run.
  void click_and_wait() {
    ws->text(true);
    ws->write(asio::buffer(click_text(++last_id)));
    read_until(*ws, buffer, "ack", last_id);
  }
  void ping_and_wait() {
    ws->text(true);
    ws->write(asio::buffer(ping_text(++last_ping)));
    read_until(*ws, buffer, "pong", last_ping);
  }
  void send_binary(const std::string& frame) {
    ws->binary(true);
    ws->write(asio::buffer(frame));
  }
};

Percentiles measure_requests(Session& s, int n, void (Session::*round_trip)()) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < kWarmup + n; ++i) {
    const auto start = Clock::now();
    (s.*round_trip)();
    if (i >= kWarmup) samples.push_back(micros_since(start));
  }
  return percentiles(std::move(samples));
}

// Moves one pixel right, then back: the pointer never pins at a screen edge.
std::string back_and_forth_frame() {
  std::string frame;
  for (int r = 0; r < kRecordsPerFrame; ++r) {
    const char dx = r % 2 == 0 ? '\x01' : '\xff';
    const char dx_high = r % 2 == 0 ? '\x00' : '\xff';
    frame.append({'\x01', dx, dx_high, '\x00', '\x00'});
  }
  return frame;
}

struct Paced {
  long records = 0;
  int frames = 0;
  double seconds = 0;
};

Paced measure_paced(Session& s) {
  const std::string frame = back_and_forth_frame();
  Paced p;
  const auto start = Clock::now();
  while (p.frames < kPacedMinFrames || micros_since(start) < kPacedSeconds * 1e6) {
    s.send_binary(frame);
    s.click_and_wait();
    ++p.frames;
    p.records += kRecordsPerFrame;
  }
  p.seconds = micros_since(start) / 1e6;
  return p;
}

// The dry-run backend's move count once every record sent so far has run. It logs
// its counters every 100 commands, so among 100 acknowledged clicks one line is
// written after the last move; a line counting more clicks than were sent before
// them is such a line.
long settled_moves(Session& s, const bench::ServerProcess& child) {
  const long clicks_before = s.last_id;
  for (int i = 0; i < 100; ++i) s.click_and_wait();
  for (int i = 0; i < 250; ++i) {
    const bench::MoveCount c = child.latest_counters();
    if (c.clicks > clicks_before) return c.moves;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("no dry-run counter line after the settling clicks");
}

struct Burst {
  long sent = 0;
  double seconds = 0;
};

// Frames as fast as the socket takes them; the server drops records while its
// injector queue is full.
Burst measure_burst(Session& s) {
  std::string frame;
  for (int r = 0; r < kRecordsPerFrame; ++r) frame.append({'\x01', '\x01', '\x00', '\x00', '\x00'});
  const auto start = Clock::now();
  for (int f = 0; f < kBurstFrames; ++f) s.send_binary(frame);
  s.click_and_wait();
  return {static_cast<long>(kBurstFrames) * kRecordsPerFrame, micros_since(start) / 1e6};
}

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

struct ServerFigures {
  Percentiles clicks{};
  Percentiles pings{};
  Paced paced;
  long paced_executed = -1;  // counted by a dry-run server only
  Burst burst;
  long burst_executed = -1;
};

ServerFigures measure_server(asio::io_context& io, const Options& o, const std::filesystem::path& dir) {
  const unsigned short port = free_port_pair(io);
  write_config(dir, port);
  bench::ServerProcess child(o.command, dir, port, o.dry_run);
  try {
    std::cout << "server: starting and connecting..." << std::endl;
    Session s;
    s.ws = connect_ws(io, port, [&] { return child.running(); });
    s.ws->text(true);
    const nlohmann::json hello = {
        {"t", "hello"}, {"device_id", "bench-phone"}, {"device_name", "bench"}, {"token", kToken}, {"proto", 1}};
    s.ws->write(asio::buffer(hello.dump()));
    read_until(*s.ws, s.buffer, "welcome");

    ServerFigures f;
    std::cout << "server: click -> ack, " << o.round_trips << " round trips..." << std::endl;
    f.clicks = measure_requests(s, o.round_trips, &Session::click_and_wait);
    std::cout << "server: ping -> pong, " << o.round_trips << " round trips..." << std::endl;
    f.pings = measure_requests(s, o.round_trips, &Session::ping_and_wait);

    std::cout << "server: paced pointer records..." << std::endl;
    const long moves_before = o.dry_run ? settled_moves(s, child) : 0;
    f.paced = measure_paced(s);
    if (o.dry_run) {
      const long moves_after = settled_moves(s, child);
      f.paced_executed = moves_after - moves_before;
      std::cout << "server: burst of pointer records..." << std::endl;
      f.burst = measure_burst(s);
      f.burst_executed = settled_moves(s, child) - moves_after;
    }
    s.ws->close(websocket::close_code::normal);
    return f;
  } catch (...) {
    std::cerr << "load_client: the server's last output lines:\n" << child.output_tail();
    throw;
  }
}

void print_report(const Percentiles& floor, const ServerFigures& f) {
  std::printf("\n%-34s %12s %12s\n", "round trip (us)", "p50", "p99");
  std::printf("%-34s %12.1f %12.1f\n", "bare Beast echo (floor)", floor.p50_us, floor.p99_us);
  std::printf("%-34s %12.1f %12.1f\n", "server click -> ack", f.clicks.p50_us, f.clicks.p99_us);
  std::printf("%-34s %12.2f %12.2f\n", "  ratio to floor", f.clicks.p50_us / floor.p50_us,
              f.clicks.p99_us / floor.p99_us);
  std::printf("%-34s %12.1f %12.1f\n", "server ping -> pong (no injector)", f.pings.p50_us, f.pings.p99_us);
  std::printf("%-34s %12.2f %12.2f\n", "  ratio to floor", f.pings.p50_us / floor.p50_us,
              f.pings.p99_us / floor.p99_us);

  std::printf("\n%-34s %12ld\n", "paced records sent", f.paced.records);
  std::printf("%-34s %12d\n", "paced frames (each + click/ack)", f.paced.frames);
  std::printf("%-34s %12.3f\n", "paced elapsed (s)", f.paced.seconds);
  std::printf("%-34s %12.0f\n", "paced records executed / s", static_cast<double>(f.paced.records) / f.paced.seconds);
  if (f.paced_executed >= 0) std::printf("%-34s %12ld\n", "paced records counted (dry-run)", f.paced_executed);
  std::printf(
      "\nPaced: one frame of %d records, then a click whose ack the in-order injector sends\n"
      "after every record of the frame; the frame and the click fit its queue, so executed = sent.\n",
      kRecordsPerFrame);
  if (f.burst_executed < 0) return;

  std::printf("\n%-34s %12ld\n", "burst records sent", f.burst.sent);
  std::printf("%-34s %12.3f\n", "elapsed until trailing ack (s)", f.burst.seconds);
  std::printf("%-34s %12.0f\n", "burst records sent / s", static_cast<double>(f.burst.sent) / f.burst.seconds);
  std::printf("%-34s %12ld\n", "burst records executed", f.burst_executed);
  std::printf("%-34s %12ld\n", "burst records dropped", f.burst.sent - f.burst_executed);
  std::printf("%-34s %12.0f\n", "burst records executed / s",
              static_cast<double>(f.burst_executed) / f.burst.seconds);
  std::printf(
      "\nBurst: %d frames back to back, then a click. Executed = growth of the dry-run backend's\n"
      "\"moves=\" count on the server's standard output; dropped = sent - executed (records that\n"
      "found the injector queue full). Elapsed runs from the first frame to the click's ack.\n",
      kBurstFrames);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse_options(argc, argv);
    asio::io_context io;

    std::cout << "floor: bare Beast echo, " << o.round_trips << " round trips..." << std::endl;
    const Percentiles floor = percentiles(measure_echo(io, o.round_trips));

    char dir_template[] = "/tmp/kestrova-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(dir_template);
    ServerFigures figures;
    try {
      figures = measure_server(io, o, dir);
    } catch (...) {
      std::filesystem::remove_all(dir);
      throw;
    }
    std::filesystem::remove_all(dir);
    print_report(floor, figures);
    return 0;
  } catch (const UsageError& e) {
    std::cerr << e.what();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "load_client: " << e.what() << "\n";
    return 1;
  }
}
