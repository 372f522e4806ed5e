#pragma once
// A Resource Table: live native objects that a page created (menus, menu items,
// trays, images), addressed by random unsigned 32-bit resource ids. Each table
// has one lock, held only while an entry is drawn, looked up or removed;
// objects are released outside it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorva::bridge::resources {

using ResourceId = std::uint32_t;

// What an entry holds. The six menu kinds carry the names pages use in item
// references ([resource id, kind]).
enum class ResourceKind { Menu, MenuItem, Predefined, Submenu, Check, Icon, Tray, Image };

std::string_view kind_name(ResourceKind kind);

// A native object kept in a table; its destructor releases it.
class Resource {
 public:
  virtual ~Resource() = default;
};

// "The resource id <id> is invalid."
std::string invalid_resource_text(ResourceId id);

// Draws a resource id; the default reads 4 bytes of the OS random source.
using IdSource = std::function<Result<ResourceId>()>;
Result<ResourceId> random_resource_id();

class ResourceTable {
 public:
  explicit ResourceTable(IdSource ids = random_resource_id) : ids_(std::move(ids)) {}
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable();

  // Adds the object under a fresh id, drawn again while it is taken. Fails only
  // when the random source does.
  Result<ResourceId> add(ResourceKind kind, std::shared_ptr<Resource> object);

  // The object when `id` holds one of `kind` (and of type T); else the invalid-id text.
  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId id, ResourceKind kind) const {
    std::lock_guard lock(mutex_);
    return cast<T>(id, kind, find(id, kind));
  }
  // The same, removing the entry.
  template <class T>
  Result<std::shared_ptr<T>> take(ResourceId id, ResourceKind kind) {
    std::lock_guard lock(mutex_);
    auto found = cast<T>(id, kind, find(id, kind));
    if (found) entries_.erase(id);
    return found;
  }
  // Removes the entry, whatever its kind, and releases the object (unless
  // another holder still uses it). The invalid-id text when there is none.
  Result<void> close(ResourceId id);

  bool contains(ResourceId id) const;
  std::size_t size() const;

 private:
  struct Entry {
    ResourceKind kind;
    std::shared_ptr<Resource> object;
  };
  const Entry* find(ResourceId id, ResourceKind kind) const;
  template <class T>
  static Result<std::shared_ptr<T>> cast(ResourceId id, ResourceKind, const Entry* entry) {
    std::shared_ptr<T> object = entry ? std::dynamic_pointer_cast<T>(entry->object) : nullptr;
    if (!object) return fail(invalid_resource_text(id));
    return object;
  }

  IdSource ids_;
  mutable std::mutex mutex_;
  std::map<ResourceId, Entry> entries_;
};

}  // namespace quorva::bridge::resources
