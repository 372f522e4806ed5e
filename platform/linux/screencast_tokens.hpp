#pragma once
// The restore tokens of screen shares, one per origin, in one file that only
// its owner may read (mode 0600). A desktop that honours a token shares the
// same source again without asking the user. Call from one thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorva::platform::linux_backend {

class RestoreTokenStore {
 public:
  // `file` is the store's path; its folder is made (mode 0700) on the first put.
  explicit RestoreTokenStore(std::string file) : file_(std::move(file)) {}

  // The token stored for `origin`; nothing when there is none or the file
  // cannot be read.
  std::optional<std::string> get(std::string_view origin) const;
  // Stores `token` for `origin`, replacing any other; the file is replaced whole
  // and never readable by others, even for a moment. An origin or token with
  // a tab, a line break or a NUL, or an empty one, is refused.
  Result<void> put(std::string_view origin, std::string_view token);
  // Drops the token of `origin` (a token the desktop refused).
  Result<void> forget(std::string_view origin);

  const std::string& file() const { return file_; }

 private:
  Result<void> write(std::string_view origin, std::optional<std::string_view> token);
  std::string file_;
};

}  // namespace quorva::platform::linux_backend
