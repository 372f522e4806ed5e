#pragma once
// The Invoking Origin: whether the page behind an invocation is one the shell
// serves itself (local) or any other page (remote, with its address).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace quorva::bridge::acl {

// The scheme of the shell's invocation channel.
inline constexpr std::string_view kInvocationScheme = "ipc";

struct InvokingOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  platform::Url address;  // the page address; meaningful for a remote origin

  static InvokingOrigin local() { return {}; }
  static InvokingOrigin remote(platform::Url address) { return {Kind::Remote, std::move(address)}; }
  bool is_local() const { return kind == Kind::Local; }
  friend bool operator==(const InvokingOrigin&, const InvokingOrigin&) = default;
};

class OriginClassifier {
 public:
  // app_protocol_address: where the shell serves its own pages.
  // frontend_dist: the front-end distribution setting; when it is a URL it is the
  //   base address, otherwise (or when absent) the app-protocol address is.
  // registered_schemes: schemes the program serves itself beyond the app-protocol
  //   scheme and the invocation scheme, which always count.
  // Error: "invalid app-protocol address `A`: " + the URL parser's text.
  static Result<OriginClassifier> make(std::string_view app_protocol_address,
                                       std::optional<std::string_view> frontend_dist = std::nullopt,
                                       const std::vector<std::string>& registered_schemes = {});

  // Local when, in this order: the scheme and host equal the app-protocol
  // address's; the scheme, host and port equal the base address's; the scheme is
  // one the shell serves. Otherwise remote with the page address.
  InvokingOrigin classify(const platform::Url& page) const;

 private:
  platform::Url app_protocol_;
  platform::Url base_;
  std::vector<std::string> shell_schemes_;
};

}  // namespace quorva::bridge::acl
