/*
 * Keeps the last parse result, failures included, so a bad Origin text repeated by the same
 * document gives nullptr without being parsed again.
 */
#include "bridge/protocol/origin_cache.hpp"

namespace quorva::bridge::protocol {

const platform::Url* OriginCache::parse(std::string_view text, std::uint64_t document) {
  if (!filled_ || document != document_ || text != text_) {
    auto url = platform::parse_url(text);
    url_ = url ? std::optional<platform::Url>(std::move(*url)) : std::nullopt;
    text_.assign(text);
    document_ = document;
    filled_ = true;
  }
  return url_ ? &*url_ : nullptr;
}

}  // namespace quorva::bridge::protocol
