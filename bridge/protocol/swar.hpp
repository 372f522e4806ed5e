#pragma once
// Eight bytes at a time: tests that let the hot scanning loops (the JSON check,
// reply escaping) skip runs of ordinary bytes without looking at each one.
#include <cstdint>
#include <cstring>

namespace quorva::bridge::protocol::swar {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t load(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
constexpr std::uint64_t broadcast(unsigned char c) { return kOnes * c; }
// Non-zero exactly when some byte of v is zero.
constexpr std::uint64_t any_zero(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }
// Non-zero exactly when some byte of v equals c.
constexpr std::uint64_t any_equal(std::uint64_t v, unsigned char c) { return any_zero(v ^ broadcast(c)); }
// Non-zero exactly when some byte of v is below n (n <= 128).
constexpr std::uint64_t any_below(std::uint64_t v, unsigned char n) { return (v - broadcast(n)) & ~v & kHighs; }
// Non-zero exactly when some byte of v is 0x80 or above.
constexpr std::uint64_t any_high(std::uint64_t v) { return v & kHighs; }

}  // namespace quorva::bridge::protocol::swar
