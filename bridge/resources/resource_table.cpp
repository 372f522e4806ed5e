/*
 * Keeps shared objects in a map under drawn ids, with one mutex over the map. An id is checked and
 * its entry inserted under a single lock, so two adds cannot claim the same number. Removal in
 * close and in the destructor first moves ownership to a local that outlives the lock scope.
 */
#include "bridge/resources/resource_table.hpp"

#include <array>
#include <vector>

#include "platform/entropy.hpp"

namespace quorva::bridge::resources {
namespace {

// Indexed by the enum's numeric value, so the order must match ResourceKind: Tray is 6 and gives
// "Tray".
constexpr std::array<std::string_view, 8> kKindNames{"Menu",  "MenuItem", "Predefined", "Submenu",
                                                     "Check", "Icon",     "Tray",       "Image"};

}  // namespace

std::string_view kind_name(ResourceKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string invalid_resource_text(ResourceId id) {
  return "The resource id " + std::to_string(id) + " is invalid.";
}

Result<ResourceId> random_resource_id() {
  auto bytes = platform::random_bytes(4);
  if (!bytes) return fail("failed to draw a resource id: " + bytes.error().message);
  // The first byte is the highest: 01 02 03 04 gives 0x01020304.
  return static_cast<ResourceId>((*bytes)[0]) << 24 | static_cast<ResourceId>((*bytes)[1]) << 16 |
         static_cast<ResourceId>((*bytes)[2]) << 8 | static_cast<ResourceId>((*bytes)[3]);
}

ResourceTable::~ResourceTable() {
  // Objects whose release ends in the table again must not find it locked.
  std::map<ResourceId, Entry> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(entries_);
  }
}

Result<ResourceId> ResourceTable::add(ResourceKind kind, std::shared_ptr<Resource> object) {
  std::lock_guard lock(mutex_);
  for (;;) {
    // Runs with mutex_ held, so an id source must not call back into this table.
    auto id = ids_();
    if (!id) return std::unexpected(id.error());
    if (entries_.contains(*id)) continue;
    entries_.emplace(*id, Entry{kind, std::move(object)});
    return *id;
  }
}

// Takes no lock: the caller holds mutex_ for as long as it uses the pointer. A wrong kind looks
// the same as a missing id.
const ResourceTable::Entry* ResourceTable::find(ResourceId id, ResourceKind kind) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

Result<void> ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> released;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return fail(invalid_resource_text(id));
    released = std::move(it->second.object);
    entries_.erase(it);
  }
  return {};  // `released` goes here, after the lock
}

bool ResourceTable::contains(ResourceId id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(id);
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quorva::bridge::resources
