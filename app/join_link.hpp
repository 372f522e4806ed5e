#pragma once
// Join links: the addresses of the shell's own scheme, "quorva-meet", through
// which a browser or mail client opens a meeting in the shell. A link only ever
// chooses a place inside the start address's origin.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace quorva::app {

inline constexpr std::string_view kJoinLinkScheme = "quorva-meet";
// Longer links are refused whole.
inline constexpr std::size_t kJoinLinkMaxBytes = 2048;

// The address a join link opens, always one of `start`'s origin:
//   quorva-meet://<rest> and quorva-meet:<rest>   <start origin>/<rest>, with the
//                                                 rest's path, query and fragment
//   an http or https address of the start origin  the same address
// The address is built by joining the origin and the rest, parsed again and
// compared with the origin. Characters an address cannot hold as they are
// (spaces aside) are percent-encoded; what could lead elsewhere or confuse a
// server is refused. Errors, each the whole text:
//   "join links need a start address on http or https"
//   "longer than 2048 bytes"
//   "opens an address longer than 2048 bytes"
//   "not valid UTF-8"
//   "holds a control character or a space"
//   "holds a backslash"
//   "not a quorva-meet link"
//   "an address of another origin"
//   "holds a user name"
//   "malformed percent-encoding"
//   "an encoded slash, backslash or control character in the path"
//   "a dot segment in the path"
//   "an @ in the path"
//   "leaves the start origin"
Result<std::string> map_join_link(std::string_view link, const platform::Url& start);

// Whether `text` names the join-link scheme (any letter case), whatever follows.
bool has_join_link_scheme(std::string_view text);

}  // namespace quorva::app
