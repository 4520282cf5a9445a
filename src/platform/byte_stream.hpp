// Values as their bytes, one after another: what a checkpoint file holds and
// what the processes of a distributed run send each other. Counts and texts
// carry their length as 8 bytes ahead of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace korva {

class ByteWriter {
 public:
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  void put(const std::string& s) {
    count(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  template <class T>
  void put(const std::vector<T>& v) {
    count(v.size());
    for (const T& x : v) put(x);
  }
  // A count of the items that follow.
  void count(std::size_t n) { put(static_cast<std::uint64_t>(n)); }

  std::vector<char> bytes;
};

// Reads what ByteWriter wrote, within the bytes it is given: whatever they
// hold, it reads none past their end and allocates for no count that they
// could not hold. Anything else throws Malformed.
class ByteReader {
 public:
  struct Malformed {
    const char* what;  // what was wrong, in words
  };

  explicit ByteReader(std::string_view b) : b_(b) {}

  template <class T>
  void get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    need(1, sizeof(T));
    std::memcpy(&v, b_.data() + at_, sizeof(T));
    at_ += sizeof(T);
  }
  void get(bool& v) {
    std::uint8_t byte = 0;
    get(byte);
    if (byte > 1) throw Malformed{"a flag in it is neither 0 nor 1"};
    v = byte == 1;
  }
  void get(std::string& s) {
    const std::size_t n = count(1);
    s.assign(b_.data() + at_, n);
    at_ += n;
  }
  template <class T>
  void get(std::vector<T>& v) {
    v.assign(count(sizeof(T)), T{});
    for (T& x : v) get(x);
  }
  // A count of items of at least `least` bytes each, which the bytes left
  // must be able to hold.
  std::size_t count(std::size_t least) {
    std::uint64_t n = 0;
    get(n);
    need(n, least);
    return static_cast<std::size_t>(n);
  }
  bool at_end() const { return at_ == b_.size(); }

 private:
  void need(std::uint64_t n, std::size_t least) const {
    if (n > (b_.size() - at_) / least) throw Malformed{"its contents do not fit its length"};
  }
  std::string_view b_;
  std::size_t at_ = 0;
};

}  // namespace korva
