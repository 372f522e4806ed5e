/*
 * Holds a menu as a tree of shared items and tells observers when an item changes. The factory
 * functions fill a new item directly, before anyone can observe it; later changes go through the
 * setters, append, insert and remove_at, which store first and then call changed(). Observers
 * belong to one item: a change in a child is not passed up to its parent, so whoever shows a whole
 * tree must observe each item in it. menu_display_text stands apart and turns a stored label into
 * the text to show.
 */
#include "platform/menu.hpp"

#include <algorithm>

namespace quorva::platform {

MenuItem::MenuItem(MenuItemKind kind, std::string id, std::string text)
    : kind_(kind), id_(std::move(id)), text_(std::move(text)) {}

MenuItem::Ptr MenuItem::menu(std::string id, std::vector<Ptr> items) {
  auto m = std::make_shared<MenuItem>(MenuItemKind::Menu, std::move(id), "");
  m->children_ = std::move(items);
  return m;
}

MenuItem::Ptr MenuItem::submenu(std::string id, std::string text, std::vector<Ptr> items, MenuRole role) {
  auto m = std::make_shared<MenuItem>(MenuItemKind::Submenu, std::move(id), std::move(text));
  m->children_ = std::move(items);
  m->role_ = role;
  return m;
}

MenuItem::Ptr MenuItem::plain(std::string id, std::string text, std::optional<MenuAccelerator> accelerator) {
  auto m = std::make_shared<MenuItem>(MenuItemKind::Plain, std::move(id), std::move(text));
  m->accelerator_ = std::move(accelerator);
  return m;
}

MenuItem::Ptr MenuItem::check(std::string id, std::string text, bool checked,
                              std::optional<MenuAccelerator> accelerator) {
  auto m = std::make_shared<MenuItem>(MenuItemKind::Check, std::move(id), std::move(text));
  m->checked_ = checked;
  m->accelerator_ = std::move(accelerator);
  return m;
}

MenuItem::Ptr MenuItem::icon(std::string id, std::string text, std::optional<Image> image,
                             std::optional<MenuAccelerator> accelerator) {
  auto m = std::make_shared<MenuItem>(MenuItemKind::Icon, std::move(id), std::move(text));
  m->image_ = std::move(image);
  m->accelerator_ = std::move(accelerator);
  return m;
}

MenuItem::Ptr MenuItem::predefined(std::string id, PredefinedAction action, std::string text,
                                   std::optional<MenuAccelerator> accelerator) {
  auto m = std::make_shared<MenuItem>(MenuItemKind::Predefined, std::move(id), std::move(text));
  m->action_ = action;
  m->accelerator_ = std::move(accelerator);
  return m;
}

// Like the other setters, stores the value before calling changed(), so an observer reads the new
// state from the item. The old value is not compared, so setting the same text again still
// notifies.
void MenuItem::set_text(std::string text) {
  text_ = std::move(text);
  changed(MenuChange::Text);
}
void MenuItem::set_enabled(bool enabled) {
  enabled_ = enabled;
  changed(MenuChange::Enabled);
}
void MenuItem::set_checked(bool checked) {
  checked_ = checked;
  changed(MenuChange::Checked);
}
void MenuItem::set_accelerator(std::optional<MenuAccelerator> accelerator) {
  accelerator_ = std::move(accelerator);
  changed(MenuChange::Accelerator);
}
void MenuItem::set_image(std::optional<Image> image) {
  image_ = std::move(image);
  changed(MenuChange::Icon);
}
// Reports the same Icon change as set_image, so an observer has to look at both the image and the
// name.
void MenuItem::set_icon_name(std::optional<std::string> name) {
  icon_name_ = std::move(name);
  changed(MenuChange::Icon);
}
void MenuItem::append(Ptr item) { insert(children_.size(), std::move(item)); }
// A position past the end appends: with 3 children, position 9 becomes 3.
void MenuItem::insert(std::size_t position, Ptr item) {
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(position, children_.size())),
                   std::move(item));
  changed(MenuChange::Children);
}
// A position out of range returns null and notifies nobody.
MenuItem::Ptr MenuItem::remove_at(std::size_t position) {
  if (position >= children_.size()) return nullptr;
  // This copy keeps the item alive once it is erased from the list.
  Ptr removed = children_[position];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  changed(MenuChange::Children);
  return removed;
}

// The token stored with the observer is the one returned; the counter moves on afterwards, so
// tokens are not reused and an old one cannot remove a newer observer.
std::uint64_t MenuItem::observe(Observer observer) {
  observers_.emplace_back(next_token_, std::move(observer));
  return next_token_++;
}

// An unknown or already removed token changes nothing.
void MenuItem::unobserve(std::uint64_t token) {
  std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

void MenuItem::changed(MenuChange change) {
  // An observer may add or remove observers (a rebuilt rendering): call those
  // present at the start that are still present when their turn comes.
  std::vector<std::uint64_t> tokens;
  for (const auto& o : observers_) tokens.push_back(o.first);
  for (auto token : tokens) {
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const auto& o) { return o.first == token; });
    if (it == observers_.end()) continue;
    // Called through a copy, because the observer may remove itself or add others, which would
    // destroy or move the stored function while it runs.
    Observer observer = it->second;
    observer(*this, change);
  }
}

// Drops the single & that marks a mnemonic and turns && into one &: "&File" gives "File", "A && B"
// gives "A & B".
std::string menu_display_text(const std::string& stored) {
  std::string shown;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // The length is checked before looking at the next character; a lone & at the very end is
    // dropped like any other single one.
    if (stored[i] == '&' && i + 1 < stored.size() && stored[i + 1] == '&') {
      shown += '&';
      ++i;
    } else if (stored[i] != '&') {
      shown += stored[i];
    }
  }
  return shown;
}

}  // namespace quorva::platform
