#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error
// carries the exact text the system shows.
#include <expected>
#include <string>
#include <utility>

namespace quorva {

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace quorva
