// Fuzzes the "ipc" scheme request parser. The input is a request written as
//   METHOD SP URI LF *(NAME ":" VALUE LF) LF BODY
// so that the seed corpus is readable; any bytes are allowed in each part.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/protocol/transport.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";

quorva::platform::SchemeRequest read_request(std::string_view text) {
  quorva::platform::SchemeRequest request;
  auto line = [&]() {
    auto end = text.find('\n');
    auto out = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return out;
  };
  auto first = line();
  auto space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  if (space != std::string_view::npos) request.uri = std::string(first.substr(space + 1));
  while (!text.empty()) {
    auto header = line();
    if (header.empty()) break;
    auto colon = header.find(':');
    auto value = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
  }
  request.body.assign(text.begin(), text.end());
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorva::bridge::protocol;
  auto request = read_request(std::string_view(reinterpret_cast<const char*>(data), size));
  auto admitted = admit_scheme_request(request, "main", true, kKey);
  if (auto* response = std::get_if<quorva::platform::SchemeResponse>(&admitted)) {
    if (response->status != 200 && response->status != 405 && response->status != 500)
      quorva::fuzz::violated("unexpected status");
    if (response->headers.empty() || response->headers[0].first != "access-control-allow-origin")
      quorva::fuzz::violated("response without CORS headers");
  } else if (auto* invocation = std::get_if<Invocation>(&admitted)) {
    if (invocation->invoke_key != kKey) quorva::fuzz::violated("a wrong key was admitted");
    quorva::fuzz::exercise_invocation(*invocation);
  } else if (std::get<Discard>(admitted).diagnostic.find(kKey) != std::string::npos) {
    quorva::fuzz::violated("the discard line shows the key");
  }
  // The same request once more, as if its web view had gone away.
  auto gone = parse_scheme_request(request, "main", false);
  if (std::holds_alternative<Invocation>(gone)) quorva::fuzz::violated("gone web view produced an invocation");
  return 0;
}
