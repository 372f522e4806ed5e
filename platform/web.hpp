#pragma once
// What the web view exchanges with the shell: custom-scheme requests and their
// responses, and messages posted to a script-message handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorva::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<std::uint8_t>;

struct SchemeRequest {
  std::string method;  // "GET", "POST", "OPTIONS", ...
  std::string uri;     // the whole request address
  Headers headers;
  Bytes body;
  // Why the engine could not hand the body over (it was too large, say); empty
  // when it did. The handler answers such a request with this text.
  std::string body_failure;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;  // "content-type" among them
  Bytes body;
};

// Answers one scheme request. respond() may be called once, from any thread;
// dropping the responder without responding leaves the request unanswered
// until the web view goes away.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void respond(SchemeResponse response) = 0;
};

// Called on the main thread with the label of the web view that made the request.
using SchemeHandler =
    std::function<void(const std::string& webview_label, SchemeRequest request, std::unique_ptr<SchemeResponder>)>;

struct SchemeOptions {
  bool secure = true;        // counts as a secure context
  bool cors_enabled = true;  // pages of other origins may fetch from it
  // The request headers the handler reads, by name (any case): a request
  // carries only these, as far as it has them. Empty: every header. An engine
  // may hand over more than asked.
  std::vector<std::string> request_headers = {};
  // Pages call it with fetch(): POST requests whose bodies reach the handler,
  // answered with the handler's headers and body whatever its status (an
  // engine that cannot pass a status on answers with the body all the same,
  // rather than as a failed request).
  bool page_calls = false;
};

// What a message handler hands back to the script that posted the message, as
// that post's answer; nothing when it has none while it runs (an answer that
// comes later goes to the page some other way, as a script say).
using MessageAnswer = std::optional<std::string>;

// Called on the main thread for each string posted to a script-message handler,
// with the address of the frame that posted it. Every engine carries a
// non-empty answer back to the page's glue, which gives it to the callback the
// post named (see the engines' page_glue.js), after every script the shell
// handed to that web view before the handler returned.
using MessageHandler = std::function<MessageAnswer(const std::string& webview_label, const std::string& body,
                                                   const std::string& frame_uri)>;

}  // namespace quorva::platform
