// libFuzzer target for the mDNS packet reader: any bytes must be either
// rejected or read into a message that writes out and reads back the same
// way, and the responder's decisions over it must not fail.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "discovery/dns_message.hpp"
#include "discovery/service.hpp"

namespace dns = kestrova::discovery::dns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto message = dns::parse(std::span(data, size));
  if (!message) return 0;

  const auto written = dns::serialize(*message);
  const auto again = dns::parse(written);
  if (!again || again->questions.size() != message->questions.size() ||
      again->answers.size() != message->answers.size() || again->authorities.size() != message->authorities.size() ||
      again->additionals.size() != message->additionals.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < message->answers.size(); ++i) {
    if (!again->answers[i].same_data(message->answers[i])) std::abort();
  }

  static const auto info = kestrova::discovery::make_service_info(
      "_palavine._tcp.local.", "Study PC", "study.local.", {boost::asio::ip::make_address("192.168.1.20")}, 1978,
      {{"proto", "1"}});
  static const auto records = kestrova::discovery::service_records(info, info.addresses);
  static const auto proposed = kestrova::discovery::probe_records(records, info.instance_name());
  for (bool legacy : {false, true}) {
    if (auto reply = kestrova::discovery::answer_query(*message, records, legacy)) (void)dns::serialize(reply->message);
  }
  (void)kestrova::discovery::conflicts_with(*message, proposed);
  (void)kestrova::discovery::compare_probe(*message, info.instance_name(), proposed);
  return 0;
}
