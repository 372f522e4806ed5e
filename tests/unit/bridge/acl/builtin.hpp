#pragma once
// The access data as start-up builds it, shared by the tests of this folder.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/acl/access_data.hpp"

namespace quorva::bridge::acl::testing {

inline const AccessData& builtin_access() {
  static const std::shared_ptr<const AccessData> data = [] {
    auto built = build_access_data();
    if (!built) ADD_FAILURE() << built.error().message;
    return built ? *built : nullptr;
  }();
  if (!data) throw std::runtime_error("access data failed to build");
  return *data;
}

inline platform::Url url(std::string_view text) {
  auto parsed = platform::parse_url(text);
  if (!parsed) throw std::runtime_error("bad test URL: " + parsed.error().message);
  return *parsed;
}

}  // namespace quorva::bridge::acl::testing
