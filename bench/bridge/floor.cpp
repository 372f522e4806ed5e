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
//   quorva_bridge_floor --pages DIR --page NAME [--plain-literal]
//
// --plain-literal answers every message-transport reply as a plain script
// literal instead, to show what the JSON.parse form costs on this engine.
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
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/scripts/page_scripts.hpp"

// The engine glue the shell's GTK engine puts before the page scripts.
extern "C" const unsigned char quorva_gtk_page_glue[];
extern "C" const unsigned char quorva_gtk_page_glue_end[];

namespace {

std::string g_pages;
WebKitWebView* g_view = nullptr;
struct Parked {
  std::string body;  // a JSON text, or the bytes
  bool bytes = false;
};
std::map<std::uint32_t, Parked> g_parked;  // data id -> message
std::uint32_t g_next_id = 0;
bool g_plain_literal = false;
constexpr const char* kRunCallback = "window[\"__QUORVA_INTERNALS__\"].runCallback(";

// A message of exactly `size` bytes, as the test shell makes it.
Parked make_message(const std::string& kind, std::size_t size, std::size_t seed) {
  char c = static_cast<char>('a' + seed % 26);
  if (kind == "bytes") {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + seed) & 0xFF);
    return {std::move(bytes), true};
  }
  if (kind == "object") return {"{\"s\":\"" + std::string(size >= 8 ? size - 8 : 0, c) + "\"}", false};
  return {"\"" + std::string(size >= 2 ? size - 2 : 0, c) + "\"", false};
}

std::string bytes_array(const std::string& bytes) {
  std::string out = "[";
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
  return out;
}

// The reply value as the message transport must send it.
std::string value_js(std::string json) {
  if (g_plain_literal || json.size() <= 10240 || (json[0] != '{' && json[0] != '[')) return json;
  std::string out = "JSON.parse('";
  out.reserve(json.size() + 16);
  for (char c : json) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

void evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(g_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void finish(WebKitURISchemeRequest* request, std::string body, const char* type, bool cors) {
  auto* text = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type);
  if (cors) {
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

Parked take_parked(const char* id) {
  if (!id) return {"null", false};
  auto it = g_parked.find(static_cast<std::uint32_t>(std::stoul(id)));
  if (it == g_parked.end()) return {"null", false};
  Parked found = std::move(it->second);
  g_parked.erase(it);
  return found;
}

// What the shell's bench Commands answer: app|version its text, the rest null.
std::string answer_of(std::string_view command) {
  return command.find("app|version") != std::string_view::npos || command.find("app%7Cversion") != std::string_view::npos
             ? "\"0.1.0\""
             : "null";
}

void on_page_file(WebKitURISchemeRequest* request, gpointer) {
  std::ifstream in(g_pages + webkit_uri_scheme_request_get_path(request), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string path = webkit_uri_scheme_request_get_path(request);
  finish(request, s.str(), path.ends_with(".js") ? "text/javascript" : "text/html", false);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string(method) == "OPTIONS") {
    finish(request, "", "text/plain", true);
    return;
  }
  if (const char* id = soup_message_headers_get_one(headers, "quorva-channel-id")) {
    Parked parked = take_parked(id);
    finish(request, std::move(parked.body), parked.bytes ? "application/octet-stream" : "application/json", true);
  } else {
    finish(request, answer_of(webkit_uri_scheme_request_get_path(request)), "application/json", true);
  }
}

void on_ipc_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object()) return;
  std::string answer = answer_of(message.value("cmd", ""));
  if (auto options = message.find("options"); options != message.end() && options->is_object())
    if (auto headers = options->find("headers"); headers != options->end() && headers->is_object())
      if (auto id = headers->find("quorva-channel-id"); id != headers->end() && id->is_string()) {
        Parked parked = take_parked(id->get_ref<const std::string&>().c_str());
        answer = parked.bytes ? bytes_array(parked.body) : std::move(parked.body);
      }
  evaluate(kRunCallback + std::to_string(message.value("callback", 0u)) + ", " + value_js(std::move(answer)) + ");");
}

void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  say(std::string("page ") + text);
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
    say("queued " + std::to_string(g_next_id));
    for (std::size_t i = 0; i < count; ++i) g_parked[g_next_id++] = make_message(kind, size, i);
  } else if (command == "channel") {
    // The shell's Channel scripts: inline below 8192 bytes of JSON or 1024
    // bytes, otherwise parked and fetched; then the end message.
    std::uint32_t callback = 0;
    in >> callback;
    std::string kind, id = std::to_string(callback);
    std::size_t size = 0, n = 0;
    for (; in >> kind >> size; ++n) {
      Parked m = make_message(kind, size, n);
      std::string index = std::to_string(n);
      if (m.bytes ? m.body.size() < 1024 : m.body.size() < 8192) {
        std::string value = m.bytes ? "new Uint8Array(" + bytes_array(m.body) + ").buffer" : std::move(m.body);
        evaluate(kRunCallback + id + ", {message: " + value + ", index: " + index + "});");
      } else {
        std::uint32_t data_id = g_next_id++;
        g_parked[data_id] = std::move(m);
        evaluate("window[\"__QUORVA_INTERNALS__\"].invoke(\"plugin:__quorva_channel__|fetch\", null, {headers: "
                 "{\"quorva-channel-id\": \"" + std::to_string(data_id) + "\"}}).then(function (message) { " +
                 kRunCallback + id + ", {message: message, index: " + index +
                 "}); }, function (error) { console.error(error); });");
      }
    }
    evaluate(kRunCallback + id + ", {end: true, index: " + std::to_string(n) + "});");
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

  // The same page scripts as the shell's, with a key that nothing checks.
  namespace scripts = quorva::bridge::scripts;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string glue(reinterpret_cast<const char*>(quorva_gtk_page_glue),
                         static_cast<std::size_t>(quorva_gtk_page_glue_end - quorva_gtk_page_glue));
  for (const std::string& source :
       {glue, scripts::ipc_global_script(), scripts::presence_script(), scripts::transport_script("floor-key-0123456789"),
        scripts::metadata_script("main", "main"), scripts::core_script()}) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
  webkit_user_content_manager_register_script_message_handler(content, "test");
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_ipc_message), nullptr);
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
