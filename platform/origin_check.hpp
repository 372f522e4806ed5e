#pragma once
// The engines' gate on a page's messages: same_document_origin() of the
// sending document and the page shown, with the last outcome kept while both
// addresses stay the same, since a document sends many messages.
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace quorva::platform {

class DocumentOriginCheck {
 public:
  bool allows(std::string_view sender, std::string_view shown) {
    if (!last_ || last_->sender != sender || last_->shown != shown)
      last_ = Outcome{std::string(sender), std::string(shown), same_document_origin(sender, shown)};
    return last_->same;
  }

 private:
  struct Outcome {
    std::string sender;
    std::string shown;
    bool same = false;
  };
  std::optional<Outcome> last_;
};

}  // namespace quorva::platform
