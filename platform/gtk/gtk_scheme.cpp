// Custom URL schemes served by the shell inside the web view.
#include <libsoup/soup.h>

#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {
namespace {

// One per registered scheme, owned by the web context and freed by the destroy callback given at
// registration. The loop is held by address and must outlive it.
struct SchemeEntry {
  EventLoop* loop;
  SchemeHandler handler;
  std::vector<std::string> request_headers;  // empty: all of them
};

Bytes read_all(GInputStream* stream) {
  Bytes out;
  if (!stream) return out;
  guint8 chunk[16384];
  for (;;) {
    // Zero is the end of the stream and a negative count a failed read; both end the loop, and
    // what came before is kept. A 40000-byte body may arrive as 16384, 16384 and 7232.
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

class GtkResponder final : public SchemeResponder {
 public:
  // WebKit only lends the request for the callback, so a reference is taken to let the handler
  // answer later.
  GtkResponder(EventLoop& loop, WebKitURISchemeRequest* request)
      : loop_(loop), request_(GObjectPtr<WebKitURISchemeRequest>::retain(request)) {}

  void respond(SchemeResponse response) override {
    if (!request_) return;
    auto request = std::move(request_);
    // Leaves the member empty, so a second respond() does nothing.
    request_ = {};
    // WebKit must be answered on the main thread. The posted task owns the request and the
    // response and does not capture this, so the responder may be gone when it runs.
    if (loop_.is_main_thread()) finish(request, std::move(response));
    else
      loop_.post([request, response = std::move(response)]() mutable { finish(request, std::move(response)); });
  }

 private:
  static void finish(const GObjectPtr<WebKitURISchemeRequest>& request, SchemeResponse response) {
    // The stream reads the body where it is, moved here without a copy.
    const auto length = static_cast<gint64>(response.body.size());
    GObjectPtr<GInputStream> stream;
    if (response.body.empty()) {
      stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    } else {
      // The bytes must outlive this call, since WebKit reads the stream later. The heap vector is
      // freed by the GBytes callback once the last reference goes; length was taken earlier
      // because this move empties the body.
      auto* body = new Bytes(std::move(response.body));
      GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                 [](gpointer p) { delete static_cast<Bytes*>(p); }, body);
      stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
      g_bytes_unref(bytes);
    }
    auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                          soup_status_get_phrase(static_cast<guint>(response.status)));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      // A content type is set on the reply and also kept among the headers. Appending, unlike
      // replacing, keeps repeated names such as two Set-Cookie lines.
      if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
        webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request.get(), reply.get());
  }

  EventLoop& loop_;
  GObjectPtr<WebKitURISchemeRequest> request_;
};

void on_request(WebKitURISchemeRequest* raw, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  SchemeRequest request;
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  request.method = method ? method : "GET";
  request.uri = webkit_uri_scheme_request_get_uri(raw);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw)) {
    if (entry->request_headers.empty()) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer out) {
            static_cast<Headers*>(out)->emplace_back(name, value);
          },
          &request.headers);
    } else {
      // Only the headers the handler reads; libsoup's lookup ignores case.
      request.headers.reserve(entry->request_headers.size());
      // Pairs carry the name as the list spells it: with "range" listed, a request's "Range:
      // bytes=0-99" becomes {"range", "bytes=0-99"}. Absent headers add nothing.
      for (const auto& name : entry->request_headers)
        if (const char* value = soup_message_headers_get_one(headers, name.c_str()))
          request.headers.emplace_back(name, value);
    }
  }
  // A request without a body (a preflight) has no stream.
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(raw)) {
    auto body = GObjectPtr<GInputStream>::adopt(stream);
    request.body = read_all(body.get());
  }
  std::string label;
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(raw))
    if (auto* l = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey))) label = l;
  // The label stays empty when no labelled web view made the request. The handler owns the
  // responder and may keep it past this call.
  entry->handler(label, std::move(request), std::make_unique<GtkResponder>(*entry->loop, raw));
}

}  // namespace

void register_gtk_scheme(WebKitWebContext* context, EventLoop& loop, const std::string& scheme, SchemeOptions options,
                         SchemeHandler handler) {
  auto* entry = new SchemeEntry{&loop, std::move(handler), std::move(options.request_headers)};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, entry,
                                         [](gpointer p) { delete static_cast<SchemeEntry*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure scheme is treated like https, so its content is not blocked as mixed content on
  // secure pages.
  if (options.secure) webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  if (options.cors_enabled) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quorva::platform::gtk_engine
