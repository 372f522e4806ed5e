#include "bridge/acl/access_data.hpp"

#include "app/config/config.hpp"

namespace quorva::bridge::acl {

Result<std::shared_ptr<const AccessData>> build_access_data() {
  auto manifests = build_manifests(builtin_manifest_tables());
  if (!manifests) return std::unexpected(manifests.error());
  Capability capability = builtin_capability();
  auto access_list = resolve_capabilities(*manifests, std::span<const Capability>(&capability, 1));
  if (!access_list) return std::unexpected(access_list.error());
  // The configuration has no front-end distribution address and the program
  // registers no schemes of its own.
  auto classifier = OriginClassifier::make(app::kAppProtocolOrigin);
  if (!classifier) return std::unexpected(classifier.error());
  return std::make_shared<const AccessData>(
      AccessData{std::move(capability),
                 AccessChecker(std::move(*manifests), std::move(*access_list), std::move(*classifier))});
}

}  // namespace quorva::bridge::acl
