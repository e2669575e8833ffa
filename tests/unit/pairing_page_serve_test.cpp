// The pairing page over real loopback sockets, with a real configuration file
// and the real unpaired-device broadcast: what a browser or a second process
// of ours sees.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "config.hpp"
#include "file_io.hpp"
#include "pairing_page/client.hpp"
#include "pairing_page/serve.hpp"
#include "server/shared.hpp"

namespace kestrova::pairing_page {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Binding port 0 lets the system choose a free loopback port; the acceptor closes on return, so
// the port is free only at that moment and could be taken again before use.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

// Sends `parts` as separate writes with a pause between them and returns
// everything the server answers until it closes.
std::string exchange(std::uint16_t port, const std::vector<std::string>& parts) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The pause makes the server receive each part in a separate read, so a request split across
    // reads is exercised.
    if (i > 0) std::this_thread::sleep_for(150ms);
    asio::write(socket, asio::buffer(parts[i]));
  }
  std::string answer;
  boost::system::error_code ec;
  // Reads until the server closes; the end-of-file error lands in ec and is ignored, so answer
  // holds everything received.
  asio::read(socket, asio::dynamic_buffer(answer), ec);
  return answer;
}

// local adds the X-Kestrova-Local header, which the forget route requires; the Host names the page
// port, and Content-Length comes from the caller so the body can be sent separately or oversized.
std::string forget_head(std::uint16_t port, std::size_t length, bool local = true) {
  return "POST /forget HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         (local ? "X-Kestrova-Local: 0\r\n" : "") +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Each test gets its own directory, a saved config with two trusted devices, a receiver on the
// unpaired broadcast and the page server running on a background thread.
class PageServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests from sharing a config
    // file.
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrova-page-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    page_port_ = free_port();
    shared_ = std::make_shared<server::Shared>();
    shared_->config.path = dir_ / "config.json";
    shared_->config.server_id = "b5d8a3a0-0000-4000-8000-000000000001";
    shared_->config.name = "Desk";
    // The page listens one port above config.port (page_port(1978) is 1979 in
    // pairing_page_test.cpp), so this places it on page_port_.
    shared_->config.port = static_cast<std::uint16_t>(page_port_ - 1);
    shared_->config.trusted = {{"id-1", "Ann's phone", std::string(64, 'a'), 1},
                               {"id-2", "Bob", std::string(64, 'b'), 2}};
    shared_->config.save();
    shared_->unpaired = Broadcast<std::string>::create(server::kUnpairedCapacity);
    // Subscribing before serve starts means no unpaired notice can be missed.
    unpaired_ = shared_->unpaired->subscribe();
    // use_future keeps any exception thrown by serve; the runner thread drives io_ until TearDown
    // stops it.
    served_ = asio::co_spawn(io_, serve(shared_), asio::use_future);
    runner_ = std::thread([this] { io_.run(); });
    // Without this wait the first request could arrive before the acceptor exists and be refused.
    wait_until_listening();
  }
  void TearDown() override {
    // stop must come first: run would otherwise keep waiting on the serving coroutine and join
    // would block.
    io_.stop();
    runner_.join();
    std::filesystem::remove_all(dir_);
  }
  void wait_until_listening() {
    // Up to 200 attempts 10 ms apart, about two seconds; FAIL returns only from this helper.
    for (int i = 0; i < 200; ++i) {
      asio::io_context io;
      tcp::socket s(io);
      boost::system::error_code ec;
      s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), page_port_), ec);
      if (!ec) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the page never listened";
  }
  std::vector<std::string> saved_ids() const {
    std::vector<std::string> ids;
    // Reads the file from disk rather than shared_->config, so tests check what was actually
    // saved.
    for (const auto& d : config::parse_file_text(file_io::read_all(dir_ / "config.json")).trusted) ids.push_back(d.device_id);
    return ids;
  }

  std::filesystem::path dir_;
  std::uint16_t page_port_ = 0;
  std::shared_ptr<server::Shared> shared_;
  Broadcast<std::string>::Receiver unpaired_;
  asio::io_context io_;
  std::future<void> served_;
  std::thread runner_;
};

TEST_F(PageServer, ForgetThroughTheRunningServer) {
  // forget_via_running_server takes the main port; here it finds the device by its display name,
  // and the removed device's id is then broadcast as unpaired.
  EXPECT_EQ(forget_via_running_server(shared_->config.port, "Ann's phone"), ForgetOutcome::Forgotten);
  EXPECT_EQ(saved_ids(), std::vector<std::string>{"id-2"});
  auto notice = unpaired_.try_recv();
  ASSERT_EQ(notice.kind, Broadcast<std::string>::Received::Kind::Item);
  EXPECT_EQ(*notice.item, "id-1");

  // Forgetting the same name again finds nothing and broadcasts nothing; the next call shows an id
  // is accepted as the key too.
  EXPECT_EQ(forget_via_running_server(shared_->config.port, "Ann's phone"), ForgetOutcome::NotFound);
  EXPECT_EQ(unpaired_.try_recv().kind, Broadcast<std::string>::Received::Kind::Empty);
  EXPECT_EQ(forget_via_running_server(shared_->config.port, "id-2"), ForgetOutcome::Forgotten);
  EXPECT_TRUE(saved_ids().empty());
}

TEST_F(PageServer, NothingListeningIsNotRunning) {
  // One below a just-freed port puts the page on a port where nothing listens, which reports
  // NotRunning.
  EXPECT_EQ(forget_via_running_server(static_cast<std::uint16_t>(free_port() - 1), "id-1"), ForgetOutcome::NotRunning);
}

TEST_F(PageServer, BodyArrivingAfterTheHeaderStillCounts) {
  const std::string body = "id=id-2";
  const std::string answer = exchange(page_port_, {forget_head(page_port_, body.size()), body});
  // rfind at position 0 checks the answer begins with this status line; a successful forget
  // answers with the page, now counting one phone.
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 200);
  EXPECT_EQ(saved_ids(), std::vector<std::string>{"id-1"});
  EXPECT_NE(answer.find("One phone paired"), std::string::npos);
}

TEST_F(PageServer, ResponseShape) {
  const std::string get = "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(page_port_) + "\r\n\r\n";
  const std::string answer = exchange(page_port_, {get});
  const auto split = answer.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  const std::string body = answer.substr(split + 4);
  // The exact header block: Content-Length equals the body size and Connection: close is sent,
  // which is what lets exchange read to the end.
  EXPECT_EQ(answer.substr(0, split + 4), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                         "Cache-Control: no-store\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
  EXPECT_NE(body.find("<div class=\"pin\">" + shared_->pairing.pin() + "</div>"), std::string::npos);
  // The trusted device name appears HTML-escaped.
  EXPECT_NE(body.find("<span>Ann&#39;s phone</span>"), std::string::npos);

  const std::string head = exchange(page_port_, {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(page_port_) + "\r\n\r\n"});
  // HEAD gets the same Content-Length as GET but no body.
  EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");
}

TEST_F(PageServer, RefusalsLeaveTheTrustListAlone) {
  const std::string body = "id=id-1";
  const auto status_of = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n")); };
  // Missing local header, a Host naming another host, a 5000-byte body and a request with no valid
  // request line are each refused; none may change the saved list or broadcast anything.
  EXPECT_EQ(status_of(exchange(page_port_, {forget_head(page_port_, body.size(), false) + body})),
            "HTTP/1.1 403 Forbidden");
  std::string rebound = forget_head(page_port_, body.size()) + body;
  rebound.replace(rebound.find("127.0.0.1"), 9, "evil.example");
  EXPECT_EQ(status_of(exchange(page_port_, {rebound})), "HTTP/1.1 403 Forbidden");
  const std::string huge(5000, 'x');
  EXPECT_EQ(status_of(exchange(page_port_, {forget_head(page_port_, huge.size()) + huge})), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status_of(exchange(page_port_, {"GARBAGE\r\n\r\n"})), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(saved_ids(), (std::vector<std::string>{"id-1", "id-2"}));
  EXPECT_EQ(unpaired_.try_recv().kind, Broadcast<std::string>::Received::Kind::Empty);
}

TEST_F(PageServer, BusyPortIsABindError) {
  // A second serve on its own io_context tries the same port; run returns once that coroutine
  // fails, and get rethrows its Error.
  asio::io_context io;
  auto second = asio::co_spawn(io, serve(shared_), asio::use_future);
  io.run();
  try {
    second.get();
    FAIL() << "a second page bound the same port";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "binding the pairing page on 127.0.0.1:" + std::to_string(page_port_));
  }
}

}  // namespace
}  // namespace kestrova::pairing_page
