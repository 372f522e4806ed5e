// A web view made with its window's settings, whose requests (permissions, new
// windows, file choosers, navigations, downloads, script dialogs, a crashed web
// process) are answered by the window's policy.
#include <memory>
#include <vector>

#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {
namespace {

constexpr const char* kPolicyKey = "quorva-web-requests";
constexpr const char* kDownloadsKey = "quorva-downloads-watched";

// Wraps the callback so that the web view can own it as object data; it is freed with the view.
struct Policy {
  WebRequestPolicy decide;
};

// Needs a view that carries a Policy, since the pointer is used unchecked: new_web_view attaches
// it before connecting the handlers, and on_download_started tests for it first. page_url is the
// web view's current address, empty when it has none.
WebAnswer ask(WebKitWebView* view, WebRequest request) {
  auto* policy = static_cast<Policy*>(g_object_get_data(G_OBJECT(view), kPolicyKey));
  const char* page = webkit_web_view_get_uri(view);
  request.page_url = page ? page : "";
  return policy->decide(request);
}

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// A permission is asked for by the document shown, and decided on its address:
// the web view's own address runs ahead of it while a load is on its way, so a
// document that is being replaced never asks with the rights of the address
// replacing it. Without a document that announced itself, nothing is granted.
gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* permission, gpointer) {
  WebRequest request;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(permission)) request.kind = WebRequestKind::Capture;
  else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(permission)) request.kind = WebRequestKind::DeviceList;
  else request.kind = WebRequestKind::OtherPermission;
  // ask() is not used here because it would fill in the web view's own address.
  auto* policy = static_cast<Policy*>(g_object_get_data(G_OBJECT(view), kPolicyKey));
  // GtkWebWindow writes this address when a document announces itself and clears it when the web
  // process ends, so from a crash until the next document permissions are denied without
  // consulting the policy.
  const auto* document = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kDocumentAddressKey));
  request.page_url = document ? document : "";
  if (document && policy->decide(request) == WebAnswer::Allow) webkit_permission_request_allow(permission);
  else webkit_permission_request_deny(permission);
  return TRUE;
}

// Puts navigations, new windows and responses to the policy. The decision is settled before
// returning TRUE, which keeps WebKit's default handler from deciding again. An answer other than
// Allow ignores the request.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  WebRequest request;
  // The type selects the decision's class: a response decision has no navigation action, and the
  // two other types are both navigation decisions.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    request.kind = webkit_response_policy_decision_is_mime_type_supported(response)
                       ? WebRequestKind::Response
                       : WebRequestKind::UnshowableResponse;
    request.target_url = request_uri(webkit_response_policy_decision_get_request(response));
  } else {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    request.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? WebRequestKind::NewWindow
                                                                          : WebRequestKind::Navigation;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    request.target_url = request_uri(webkit_navigation_action_get_request(action));
  }
  if (ask(view, std::move(request)) == WebAnswer::Allow) webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The shell opens no second web view: a new window that got past the policy
// still gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The native file dialog, modal to the web view's window. It lives until the
// user answers it.
struct FileDialog {
  GObjectPtr<WebKitFileChooserRequest> request;
  GObjectPtr<GtkFileChooserNative> dialog;
};

void on_file_dialog_response(GtkNativeDialog*, gint response, gpointer data) {
  // Takes back the ownership that run_file_dialog gave to the signal, so both ways out free the
  // dialog and drop the request.
  std::unique_ptr<FileDialog> open(static_cast<FileDialog*>(data));
  // The handler's data is about to be freed, so it is disconnected first.
  g_signal_handlers_disconnect_by_data(open->dialog.get(), data);
  if (response != GTK_RESPONSE_ACCEPT) {
    webkit_file_chooser_request_cancel(open->request.get());
    return;
  }
  // GTK hands over the list and its strings. files only points into them, so they are freed after
  // WebKit has been given the selection.
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(open->dialog.get()));
  std::vector<const gchar*> files;
  for (GSList* n = names; n; n = n->next) files.push_back(static_cast<const gchar*>(n->data));
  files.push_back(nullptr);
  // The closing null counts: two chosen files make size 3, none makes size 1 and cancels.
  if (files.size() > 1) webkit_file_chooser_request_select_files(open->request.get(), files.data());
  else webkit_file_chooser_request_cancel(open->request.get());
  g_slist_free_full(names, g_free);
}

// Returns without waiting for the user; the answer comes later through on_file_dialog_response.
// The chooser request is retained because it must last until then.
void run_file_dialog(WebKitWebView* view, WebKitFileChooserRequest* chooser, const WebRequest& request) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  auto open = std::make_unique<FileDialog>();
  open->request = GObjectPtr<WebKitFileChooserRequest>::retain(chooser);
  open->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      "Open", parent, request.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr));
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(open->dialog.get());
  gtk_file_chooser_set_select_multiple(file_chooser, request.multiple);
  // The response handler passes file names and not URIs, so only local files can be offered.
  gtk_file_chooser_set_local_only(file_chooser, TRUE);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(chooser))
    gtk_file_chooser_add_filter(file_chooser, filter);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->dialog.get()), TRUE);
  // Taken before release() below empties open, because the dialog is still needed to show it. From
  // the connection on, the response handler owns the FileDialog.
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(open->dialog.get());
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), open.release());
  gtk_native_dialog_show(dialog);
}

// The request is either handed to the dialog or cancelled at once, so the page's file input is not
// left waiting.
gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* chooser, gpointer) {
  WebRequest request(WebRequestKind::FileChooser);
  request.multiple = webkit_file_chooser_request_get_select_multiple(chooser);
  // WebKitGTK's request never asks for folders.
  if (ask(view, request) == WebAnswer::FileDialog) run_file_dialog(view, chooser, request);
  else webkit_file_chooser_request_cancel(chooser);
  return TRUE;
}

// Runs before GtkWebWindow's own handler for this signal, which is connected later: GObject calls
// handlers in connection order. Answers other than Reload leave the view as it is.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // A reload that fails is not reported.
  if (ask(view, WebRequest(WebRequestKind::WebProcessEnded)) == WebAnswer::Reload) webkit_web_view_reload(view);
}

// Script dialogs are answered without being shown.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  // In the order of WebKitScriptDialogType.
  static constexpr WebRequestKind kKinds[] = {WebRequestKind::Alert, WebRequestKind::Confirm, WebRequestKind::Prompt,
                                              WebRequestKind::BeforeUnload};
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  // An alert is put to the policy too, but its answer changes nothing.
  const bool yes = ask(view, WebRequest(kKinds[type])) == WebAnswer::Allow;
  // Allow confirms, or gives a prompt its default text. A refused prompt gets no text set, which
  // the page sees as null, as if the user had cancelled.
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, yes);
  else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && yes)
    webkit_script_dialog_prompt_set_text(dialog, webkit_script_dialog_prompt_get_default_text(dialog));
  return TRUE;
}

// Downloads belong to the web context; each is answered by its web view's policy.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The context may also serve views made without a policy; their downloads are left alone, as
  // ask() would have no policy to call.
  if (!view || !g_object_get_data(G_OBJECT(view), kPolicyKey)) return;
  WebRequest request(WebRequestKind::Download);
  request.target_url = request_uri(webkit_download_get_request(download));
  if (ask(view, std::move(request)) != WebAnswer::Allow) webkit_download_cancel(download);
}

void apply_settings(WebKitSettings* settings, const WindowSpec& window_spec) {
  webkit_settings_set_enable_javascript(settings, window_spec.javascript);
  webkit_settings_set_enable_tabs_to_links(settings, window_spec.tab_to_links);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, window_spec.swipe_navigation);
  webkit_settings_set_enable_media_stream(settings, window_spec.media_streams);
  webkit_settings_set_enable_webrtc(settings, window_spec.media_streams);
  webkit_settings_set_enable_mock_capture_devices(settings, window_spec.mock_capture_devices);
  // The sense is inverted: autoplay true means no gesture is needed.
  webkit_settings_set_media_playback_requires_user_gesture(settings, !window_spec.autoplay);
  // Picture-in-picture is switched through the feature list, by identifier. If the running WebKit
  // lists no such feature, the loop matches nothing and the option has no effect.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_str_equal(webkit_feature_get_identifier(feature), "AllowsPictureInPictureMediaPlayback"))
      webkit_settings_set_feature_enabled(settings, feature, window_spec.picture_in_picture);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                            const WindowSpec& window_spec) {
  // Autoplay with sound needs the website policy; the setting alone allows only muted media.
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      window_spec.autoplay ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                           : webkit_website_policies_new());
  // These properties can be set only while the view is constructed, hence g_object_new with all
  // three. The new view has a floating reference, which the container it is packed into takes
  // over.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "website-policies", policies.get(), nullptr));
  apply_settings(webkit_web_view_get_settings(view), window_spec);
  // Without a policy no handler is connected and WebKit's defaults answer the requests; the
  // settings above apply either way.
  if (!window_spec.web_requests) return view;

  g_object_set_data_full(G_OBJECT(view), kPolicyKey, new Policy{window_spec.web_requests},
                         [](gpointer p) { delete static_cast<Policy*>(p); });
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  // Windows can share a context, and download-started is the context's signal. The mark limits it
  // to one connection: without it, three windows would have each download put to the policy three
  // times.
  if (!g_object_get_data(G_OBJECT(context), kDownloadsKey)) {
    g_object_set_data(G_OBJECT(context), kDownloadsKey, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  }
  return view;
}

}  // namespace quorva::platform::gtk_engine
