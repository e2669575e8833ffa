#pragma once
// nlohmann's SAX interface reports no positions, but every event is raised
// right after the lexer finished its token. Feeding the parser through this
// iterator publishes how many bytes it has taken, so each event can be tied to
// the byte that completed it (numbers excepted: the lexer reads one character
// past them). Used by the configuration and message readers.

#include <cstddef>
#include <iterator>

namespace kestrova::json_position {

class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

}  // namespace kestrova::json_position
