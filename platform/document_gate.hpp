#pragma once
// The engines' gate on a page's messages by document. As each document of the
// top-level frame is created, the engine's glue in the shell's own script world
// draws a number for it and announces it, before anything else that document
// can post, and stamps that number on every message the document sends. Only
// the messages of the document announced last are delivered: a message of an
// earlier document, still on its way as the web view moved on, never reaches
// the handlers, whatever the page it is delivered to. The document's address,
// as it announced it, is what the engine compares a message's sender with: a
// load on its way changes the web view's address long before another document
// replaces the one shown.
#include <string>
#include <string_view>

namespace quorva::platform {

class DocumentGate {
 public:
  // A document announced itself, with its address. True when it is another
  // document than the one before: the web view then shows a new document (a
  // PageCommitted).
  bool created(std::string_view document, std::string_view address) {
    if (document.empty() || document == current_) return false;
    current_ = std::string(document);
    address_ = std::string(address);
    return true;
  }
  // The address of the document shown; empty when none has announced itself.
  const std::string& address() const { return address_; }
  // The number of the document shown; empty when none has announced itself.
  const std::string& current() const { return current_; }
  // Whether a message stamped `document` is one of the document shown.
  bool admits(std::string_view document) const { return !current_.empty() && document == current_; }
  // The document is gone without a successor yet (its web content process
  // ended): nothing is delivered until the next one announces itself.
  void clear() {
    current_.clear();
    address_.clear();
  }

 private:
  std::string current_;
  std::string address_;
};

// `script`, made to run only in the document numbered `document`: the page's
// glue of that document knows its number (window.__quorvaNative.shows), and a
// script that reaches another document, because the web view moved on while
// it was on its way, does nothing there. A number that is not the glue's own
// form (digits and dashes) leaves the script as it is.
inline std::string only_in_document(std::string_view document, std::string_view script) {
  if (document.empty() || document.find_first_not_of("0123456789-") != std::string_view::npos)
    return std::string(script);
  std::string out;
  out.reserve(script.size() + document.size() + 80);
  out += "if (window.__quorvaNative && window.__quorvaNative.shows('";
  out += document;
  out += "')) {\n";
  out += script;
  out += "\n}";
  return out;
}

}  // namespace quorva::platform
