// The web view's load errors in the shell's words (WindowEvent::load_error).
#include <array>

#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {
namespace {

// What a load error says; nothing for a load that was cancelled.
struct ErrorRule {
  GQuark (*domain)();
  int code;  // kAnyCode: every code of the domain
  std::optional<LoadError> error;
};
constexpr int kAnyCode = -1;

const std::array<ErrorRule, 14> kRules{{
    // Superseded, stopped, or ended by the shell's own answer: not a failure.
    {webkit_network_error_quark, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
    {webkit_policy_error_quark, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
    {webkit_plugin_error_quark, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, std::nullopt},
    {g_io_error_quark, G_IO_ERROR_CANCELLED, std::nullopt},
    {g_resolver_error_quark, kAnyCode, LoadError::NameResolution},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED, LoadError::Refused},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED, LoadError::Reset},
    {g_io_error_quark, G_IO_ERROR_NOT_CONNECTED, LoadError::Reset},
    {g_io_error_quark, G_IO_ERROR_TIMED_OUT, LoadError::Timeout},
    {g_io_error_quark, G_IO_ERROR_NETWORK_UNREACHABLE, LoadError::Offline},
    {g_io_error_quark, G_IO_ERROR_HOST_UNREACHABLE, LoadError::Offline},
    {g_tls_error_quark, kAnyCode, LoadError::Tls},
    {webkit_network_error_quark, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadError::Other},
    {webkit_network_error_quark, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, LoadError::Other},
}};

}  // namespace

std::optional<LoadError> load_error_of(const GError* error) {
  if (!error) return LoadError::Other;
  for (const auto& rule : kRules)
    if (error->domain == rule.domain() && (rule.code == kAnyCode || error->code == rule.code)) return rule.error;
  // The rest of the web view's own policies are no network failure; every
  // other domain (GIO, the HTTP library, the web view's transport errors) is.
  if (error->domain == webkit_policy_error_quark() || error->domain == webkit_plugin_error_quark())
    return LoadError::Other;
  return LoadError::Network;
}

}  // namespace quorva::platform::gtk_engine
