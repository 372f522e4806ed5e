// The floor of the invoke benchmark: a bare GTK + WebKitGTK program that loads
// the same benchmark page with the same page scripts and answers its calls as
// directly as WebKitGTK allows: scheme requests with a WebKitURISchemeResponse
// holding a canned body, messages with webkit_web_view_evaluate_javascript. It
// checks nothing and decodes only what it must to answer, but it sends the
// same wire form as the shell: on the message transport a JSON object or array
// reply longer than 10240 bytes goes through JSON.parse('…') with backslashes
// and single quotes escaped, byte strings as arrays of numbers, and Channel
// messages as the same inline and fetch scripts.
//
//   quorva_bridge_floor --pages DIR --page NAME [--plain-literal | --raw]
//
// --plain-literal answers every message-transport reply as a plain script
// literal instead, to show what the JSON.parse form costs on this engine.
// --raw is the raw floor: no page scripts at all (the page, raw.html or
// raw_message.html, reaches the program by itself), scheme replies with only
// the content type and the one CORS header a plain fetch() needs, message
// replies as window.__rawReply(id, value).
//
// Standard output and input as the bridge's test shell: "page <text>",
// "queued <id>", "ok"; commands "eval <script>",
// "queue <count> (json|object|bytes) <size>", "channel <callback> (json|bytes) <size>...", "exit".
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bridge/floor_wire.hpp"
#include "bridge/scripts/page_scripts.hpp"

// The engine glue the shell's GTK engine puts before the page scripts.
extern "C" const unsigned char quorva_gtk_page_glue[];
extern "C" const unsigned char quorva_gtk_page_glue_end[];
extern "C" const unsigned char quorva_gtk_page_glue_world[];
extern "C" const unsigned char quorva_gtk_page_glue_world_end[];

namespace {

std::string g_pages;
WebKitWebView* g_view = nullptr;
quorva::bench::ParkedStore g_parked;  // data id -> message
bool g_plain_literal = false;
bool g_raw = false;

void evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(g_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

enum class Cors { none, raw, shell };

void finish(WebKitURISchemeRequest* request, std::string body, const char* type, Cors cors) {
  auto* text = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type);
  if (cors == Cors::raw) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "content-type", type);
    soup_message_headers_append(headers, "access-control-allow-origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
  } else if (cors == Cors::shell) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "content-type", type);
    soup_message_headers_append(headers, "access-control-allow-origin", "*");
    soup_message_headers_append(headers, "access-control-allow-headers", "*");
    soup_message_headers_append(headers, "access-control-expose-headers", "quorva-outcome");
    soup_message_headers_append(headers, "quorva-outcome", "ok");
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_page_file(WebKitURISchemeRequest* request, gpointer) {
  std::ifstream in(g_pages + webkit_uri_scheme_request_get_path(request), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string path = webkit_uri_scheme_request_get_path(request);
  finish(request, s.str(), path.ends_with(".js") ? "text/javascript" : "text/html", Cors::none);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  if (g_raw) {
    finish(request, quorva::bench::answer_of(webkit_uri_scheme_request_get_path(request)), "application/json",
           Cors::raw);
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string(method) == "OPTIONS") {
    finish(request, "", "text/plain", Cors::shell);
    return;
  }
  if (const char* id = soup_message_headers_get_one(headers, "quorva-channel-id")) {
    quorva::bench::Parked parked = g_parked.take(id);
    finish(request, std::move(parked.body), parked.bytes ? "application/octet-stream" : "application/json",
           Cors::shell);
  } else {
    finish(request, quorva::bench::answer_of(webkit_uri_scheme_request_get_path(request)), "application/json",
           Cors::shell);
  }
}

// Past the sending document's number and address, which the shell's glue
// world puts first on the same-wire floor.
const char* message_body(const char* text) {
  if (g_raw) return text;
  for (int line = 0; line < 2; ++line) {
    const char* cut = std::strchr(text, '\n');
    if (!cut) return text;
    text = cut + 1;
  }
  return text;
}

// The raw floor: a one-line reply script.
void on_raw_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string script = quorva::bench::raw_reply_script(text);
  g_free(text);
  if (!script.empty()) evaluate(script);
}

// The same-wire floor: the reply as the message's answer, or a large one as a script.
gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (!jsc_value_is_string(value)) return TRUE;
  char* text = jsc_value_to_string(value);
  auto answered = quorva::bench::message_reply(message_body(text), g_parked, g_plain_literal);
  g_free(text);
  if (!answered.script.empty()) evaluate(answered.script);
  if (!answered.answer.empty()) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), answered.answer.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  }
  return TRUE;
}

void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  say(std::string("page ") + message_body(text));
  g_free(text);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  char* raw = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string line(raw, length);
  g_free(raw);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "eval") {
    std::string script = line.substr(5);
    webkit_web_view_evaluate_javascript(g_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    say("ok");
  } else if (command == "queue") {
    std::size_t count = 0, size = 0;
    std::string kind;
    in >> count >> kind >> size;
    say("queued " + std::to_string(g_parked.queue(count, kind, size)));
  } else if (command == "channel") {
    std::uint32_t callback = 0;
    in >> callback;
    std::vector<std::pair<std::string, std::size_t>> messages;
    std::string kind;
    for (std::size_t size = 0; in >> kind >> size;) messages.emplace_back(kind, size);
    quorva::bench::send_channel(callback, messages, g_parked, [](const std::string& script) { evaluate(script); });
    say("ok");
  } else if (command == "exit") {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page = "bench.html";
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--plain-literal") g_plain_literal = true;
    else if (key == "--raw") g_raw = true;
    else if (i + 1 < argc && key == "--pages") g_pages = argv[++i];
    else if (i + 1 < argc && key == "--page") page = argv[++i];
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "quorva", on_page_file, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"quorva", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  // The same page scripts as the shell's, with a key that nothing checks; none
  // on the raw floor.
  namespace scripts = quorva::bridge::scripts;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The shell's glue world and handlers there, as the shell sets them up.
  const char* world = g_raw ? nullptr : "quorva-glue";
  if (world) {
    const std::string world_glue(
        reinterpret_cast<const char*>(quorva_gtk_page_glue_world),
        static_cast<std::size_t>(quorva_gtk_page_glue_world_end - quorva_gtk_page_glue_world));
    WebKitUserScript* script =
        webkit_user_script_new_for_world(world_glue.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  const std::string glue(reinterpret_cast<const char*>(quorva_gtk_page_glue),
                         static_cast<std::size_t>(quorva_gtk_page_glue_end - quorva_gtk_page_glue));
  std::vector<std::string> sources;
  if (!g_raw)
    sources = {glue,
               scripts::ipc_global_script(),
               scripts::presence_script(),
               scripts::transport_script("floor-key-0123456789"),
               scripts::metadata_script("main", "main"),
               scripts::core_script()};
  for (const std::string& source : sources) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  if (world) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", world);
    webkit_user_content_manager_register_script_message_handler_in_world(content, "test", world);
    // Where each document announces itself, as in the shell; the floor needs no answer.
    webkit_user_content_manager_register_script_message_handler_in_world(content, "quorva-document", world);
    g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), nullptr);
  } else {
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
    webkit_user_content_manager_register_script_message_handler(content, "test");
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_raw_message), nullptr);
  }
  g_signal_connect(content, "script-message-received::test", G_CALLBACK(on_test_message), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The size of the shell's Main Window: drawing a smaller page costs less.
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(g_view, ("quorva://localhost/" + page).c_str());

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  gtk_main();
  g_io_channel_unref(in);
  return 0;
}
