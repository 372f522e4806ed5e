// The web view's load errors in the shell's words (WindowEvent::load_error).
// The engine reports a failed load with a domain and, for connection errors,
// the network stack's own (negative) error number.
#include <array>

#include "platform/qt/qt_internal.hpp"

namespace quorva::platform::qt_engine {
namespace {

struct ErrorRule {
  int code;
  std::optional<LoadError> error;  // nothing: the load was cancelled
};

// Connection errors by number, as the network stack names them.
const std::array<ErrorRule, 17> kConnectionRules{{
    {-3, std::nullopt},                  // aborted: stopped or replaced by another load
    {-7, LoadError::Timeout},            // timed out
    {-100, LoadError::Reset},            // connection closed
    {-101, LoadError::Reset},            // connection reset
    {-102, LoadError::Refused},          // connection refused
    {-103, LoadError::Reset},            // connection aborted
    {-104, LoadError::Network},          // connection failed
    {-105, LoadError::NameResolution},   // name not resolved
    {-106, LoadError::Offline},          // internet disconnected
    {-107, LoadError::Tls},              // TLS protocol error
    {-109, LoadError::Offline},          // address unreachable
    {-113, LoadError::Tls},              // TLS version or cipher mismatch
    {-118, LoadError::Timeout},          // connection timed out
    {-137, LoadError::NameResolution},   // name resolution failed
    {-324, LoadError::Reset},            // empty response
    {-300, LoadError::Other},            // invalid address
    {-301, LoadError::Other},            // unknown scheme
}};

}  // namespace

std::optional<LoadError> load_error_of(QWebEngineLoadingInfo::ErrorDomain domain, int code) {
  switch (domain) {
    case QWebEngineLoadingInfo::CertificateErrorDomain:
      return LoadError::Tls;
    case QWebEngineLoadingInfo::DnsErrorDomain:
      return LoadError::NameResolution;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
      for (const auto& rule : kConnectionRules)
        if (rule.code == code) return rule.error;
      // The network stack numbers certificate errors from -200 to -299.
      if (code <= -200 && code > -300) return LoadError::Tls;
      return LoadError::Network;
    case QWebEngineLoadingInfo::NoErrorDomain:
    case QWebEngineLoadingInfo::InternalErrorDomain:
    case QWebEngineLoadingInfo::HttpErrorDomain:
    case QWebEngineLoadingInfo::FtpErrorDomain:
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      break;
  }
  return LoadError::Other;
}

}  // namespace quorva::platform::qt_engine
