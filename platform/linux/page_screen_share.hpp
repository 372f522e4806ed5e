#pragma once
// A web view's screen shares where the desktop does the picking (a Wayland
// session): the page's getDisplayMedia() (page_screen_share.js, run at document
// start) posts a numbered request to the message handler named
// kScreenShareMessage; the shell asks the window's policy whether the document
// may capture, opens the desktop's picker, and answers the request with the
// frame socket the page's track reads (screen_share_link.hpp), or with the
// error the page's promise rejects with.
//
// The rules:
// - Only a document the policy lets capture (as for a camera) shares; any
//   other gets NotAllowedError and the desktop is never asked.
// - One picker at a time: a call while the picker is open is refused at once.
// - One share at a time per web view: a call while a share is open opens the
//   picker again; once the user has picked, the new share replaces the old,
//   whose track ends; cancelled, the old share goes on.
// - The document going (a navigation, a reload, its web content process ending)
//   or the web view closing ends its share and drops its open picker, at once.
// Main thread, like everything here.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.hpp"
#include "platform/screen_share.hpp"

namespace quorva::platform::linux_backend {

// The name the page's script posts its requests to.
inline constexpr std::string_view kScreenShareMessage = "quorva-screen-share";

// The page's half: the track made of the frame socket's frames, and
// getDisplayMedia() served through kScreenShareMessage.
std::string_view page_screen_share_script();

struct PageScreenShareHost {
  // Whether the document at `address` may capture the screen (the window's policy).
  std::function<bool(const std::string& address)> may_capture;
  // Runs `script` in the page's main world if `document` is still the one shown.
  std::function<void(const std::string& document, const std::string& script)> run_in_document;
  // The window the picker belongs to ("x11:<hex id>"), or empty.
  std::function<std::string()> parent_window;
};

class PageScreenShare {
 public:
  virtual ~PageScreenShare() = default;  // ends every share and picker
  // A request the document `document` (shown at `address`) posted.
  virtual void request(const std::string& body, const std::string& document, const std::string& address) = 0;
  // The document shown is gone: its share ends and its picker is dropped.
  virtual void document_gone() = 0;
};

// `sharer` and `loop` outlive the result.
std::unique_ptr<PageScreenShare> make_page_screen_share(EventLoop& loop, ScreenSharer& sharer,
                                                        PageScreenShareHost host);

// Whether the session is one where only the desktop may read the screen, so
// that pages share through the desktop's picker (a Wayland session, whatever
// display protocol the shell itself speaks).
bool desktop_picks_screen_shares();

}  // namespace quorva::platform::linux_backend
