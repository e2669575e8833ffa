#include "error.hpp"

namespace kestrova {
namespace {

std::string join_chain(const std::vector<std::string>& chain) {
  std::string out;
  for (const auto& part : chain) {
    if (!out.empty()) out += ": ";
    out += part;
  }
  return out;
}

}  // namespace

Error::Error(std::string message) : chain_{std::move(message)}, full_(chain_.front()) {}

Error::Error(std::string outer, const Error& cause) : chain_{std::move(outer)} {
  chain_.insert(chain_.end(), cause.chain_.begin(), cause.chain_.end());
  full_ = join_chain(chain_);
}

std::string Error::report() const {
  std::string out = "Error: " + chain_.front();
  if (chain_.size() > 1) {
    out += "\n\nCaused by:";
    for (std::size_t i = 1; i < chain_.size(); ++i) out += "\n    " + chain_[i];
  }
  return out;
}

Error current_error() {
  try {
    throw;
  } catch (const Error& e) {
    return e;
  } catch (const std::system_error& e) {
    return Error::from_code(e.code());
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown error");
  }
}

void throw_if(const std::error_code& ec, std::string_view context) {
  if (ec) throw Error(std::string(context), Error::from_code(ec));
}

}  // namespace kestrova
