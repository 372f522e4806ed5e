#pragma once
// The parsed Origin of the document a web view shows. A page sends the same
// Origin text with every scheme call, so it is parsed once per document and
// text: the entry is used only while both the document and the exact text are
// those it was made for, and a new document or any other text parses afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace quorva::bridge::protocol {

class OriginCache {
 public:
  // The URL `text` parses to, or nullptr when it is not a URL. Valid until the
  // next call.
  const platform::Url* parse(std::string_view text, std::uint64_t document);

 private:
  bool filled_ = false;
  std::uint64_t document_ = 0;
  std::string text_;
  std::optional<platform::Url> url_;
};

}  // namespace quorva::bridge::protocol
