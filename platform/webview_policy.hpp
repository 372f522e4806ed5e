#pragma once
// What a web view asks of its host beyond plain rendering, and the answers the
// host can give. The product decides each answer; the window shell asks and
// carries the answer out.
#include <functional>
#include <string>

namespace quorva::platform {

enum class WebRequestKind {
  Capture,          // camera, microphone or screen (getUserMedia, getDisplayMedia)
  DeviceList,       // the names of the capture devices (enumerateDevices)
  OtherPermission,  // notifications, location, pointer lock, clipboard, media keys, storage access
  NewWindow,        // a link with a new-window target, window.open
  FileChooser,      // an <input type=file> asks for files
  Navigation,       // a frame goes to another address
  Response,         // a response the web view can show
  UnshowableResponse,  // a response the web view cannot show
  Download,         // a navigation the web view turns into a download, or any other download
  WebProcessEnded,  // the web content process crashed or was killed
  Alert,
  Confirm,
  Prompt,
  BeforeUnload,     // "leave this page?"
};

struct WebRequest {
  WebRequest() = default;
  explicit WebRequest(WebRequestKind k) : kind(k) {}

  WebRequestKind kind{};
  std::string page_url;    // the address of the web view's top-level page
  std::string target_url;  // Navigation, NewWindow, Response, Download: where it goes
  bool multiple = false;   // FileChooser: the input takes several files
  bool folders = false;    // FileChooser: folders may be chosen
};

enum class WebAnswer {
  Allow,       // grant, go on, leave the page (BeforeUnload)
  Deny,        // deny, refuse, cancel; a script dialog is not shown and answers no
               // (confirm gives false, prompt gives null)
  FileDialog,  // the system's file dialog, modal to the window
  Reload,      // load the page's current address again
};

// Called on the main thread for each request of a web view.
using WebRequestPolicy = std::function<WebAnswer(const WebRequest&)>;

}  // namespace quorva::platform
