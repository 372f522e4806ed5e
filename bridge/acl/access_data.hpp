#pragma once
// Everything access control knows, built once at start-up on the configuration
// worker and read-only afterwards.
#include <memory>

#include "bridge/acl/access_checker.hpp"
#include "bridge/acl/access_list.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::acl {

struct AccessData {
  Capability capability;
  AccessChecker checker;  // holds the Permission Manifests and the Access List
};

// Builds the Permission Manifests from their tables, resolves the Capability
// into the Access List and makes the Access Checker, which classifies pages of
// the app-protocol address and the shell's own schemes as local. Errors are the
// texts of build_manifests, resolve_capabilities and OriginClassifier::make.
Result<std::shared_ptr<const AccessData>> build_access_data();

}  // namespace quorva::bridge::acl
