// The floor of the start-up benchmark: the least GTK + WebKit program that shows
// one page in one 1280x800 window. It serves the files of a folder from the
// custom scheme quorva (quorva://localhost/<path>) the way the shell serves its
// Asset Table: the files are read into memory at start, and each request is
// answered with the file's bytes and its media type.
//
//   quorva_bench_bare_window --assets-dir DIR [--start-url PATH]
//
// Prints "loaded" on standard output when the page has finished loading, and
// ends when its standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct File {
  std::string mime;
  std::vector<char> bytes;
};
// Filled by read_folder before the main loop starts and left unchanged from then on. answer hands
// WebKit pointers straight into these buffers, so replacing or erasing an entry while a reply is
// still being read would leave that reply pointing at freed memory.
std::map<std::string, File> g_files;

// Keys keep the leading dot because path::extension() returns it, and the lookup is
// case-sensitive: "a.HTML" misses the table and is served as application/octet-stream.
const std::map<std::string, std::string> kMimeTypes = {
    {".html", "text/html"},  {".css", "text/css"},       {".js", "text/javascript"},
    {".png", "image/png"},   {".svg", "image/svg+xml"},  {".json", "application/json"},
};

void read_folder(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    auto type = kMimeTypes.find(entry.path().extension().string());
    // Keys have the form of a request path: DIR/js/app.js is stored as "/js/app.js", with
    // generic_string() supplying forward slashes.
    std::string key = "/";
    key.append(std::filesystem::relative(entry.path(), dir).generic_string());
    g_files[key] = File{type == kMimeTypes.end() ? "application/octet-stream" : type->second,
                        std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  }
}

void answer(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null or empty path becomes "/". Each key has a file name after its slash, so that lookup
  // finds nothing and the request gets the 404 reply; no index page is substituted.
  auto file = g_files.find(path && *path ? path : "/");
  guint status = file == g_files.end() ? 404 : 200;
  std::string mime = file == g_files.end() ? "text/plain" : file->second.mime;
  // Both cases wrap memory without copying it: the literal is static (9 is its length without the
  // terminator), and file contents stay in g_files.
  GBytes* bytes = file == g_files.end() ? g_bytes_new_static("not found", 9)
                                        : g_bytes_new_static(file->second.bytes.data(), file->second.bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "content-type", mime.c_str());
  // The response takes ownership of the headers, which is why they are absent from the releases
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // The signal also fires for the earlier stages of a load. The finished stage is reported after a
  // failed load too, so the line marks the end of loading rather than its success.
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("loaded\n", stdout);
  // Standard output is fully buffered when it is a pipe, so without the flush a waiting benchmark
  // would not see the line in time.
  std::fflush(stdout);
}

gboolean on_stdin(gint fd, GIOCondition, gpointer) {
  char buffer[256];
  // Input is read only to notice its end, and its content is discarded. A result of 0 (end of
  // input) or -1 (error) leaves the main loop and removes this source.
  if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  // Arguments are taken as name and value pairs. A last name without a value is dropped, so
  // "--assets-dir" on its own leads to the usage text and status 2.
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (!args.count("--assets-dir")) {
    std::fputs("usage: quorva_bench_bare_window --assets-dir DIR [--start-url PATH]\n", stderr);
    return 2;
  }
  gtk_init(&argc, &argv);
  read_folder(args["--assets-dir"]);
  std::string url = "quorva://localhost/";
  url.append(args.count("--start-url") ? args["--start-url"] : "index.html");

  WebKitWebContext* context = webkit_web_context_get_default();
  // The scheme has to be registered before the load below, or WebKit would not know how to fetch
  // the address.
  webkit_web_context_register_uri_scheme(context, "quorva", answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quorva");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quorva");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);

  // G_IO_HUP is watched as well because closing the writing end of a pipe may raise it without
  // G_IO_IN.
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  gtk_main();
  return 0;
}
