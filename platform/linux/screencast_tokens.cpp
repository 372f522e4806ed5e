/*
 * Keeps restore tokens in a small text file that is read afresh on each call, with nothing cached
 * in memory. put() and forget() both go through write(), which loads the entries, changes one and
 * replaces the file as a whole.
 */
#include "platform/linux/screencast_tokens.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quorva::platform::linux_backend {
namespace {

// One entry a line: the origin, a tab, the token.
using Entries = std::map<std::string, std::string, std::less<>>;

// The length 4 is given because the set ends in a NUL, which a plain literal would lose. A tab or
// line break inside a value would break the line format.
bool plain(std::string_view text) {
  return !text.empty() && text.find_first_of(std::string_view("\t\n\r\0", 4)) == std::string_view::npos;
}

// A file that cannot be opened gives no entries.
Entries read_entries(const std::string& file) {
  Entries entries;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    // Skips lines with no tab, no origin or no token, such as "\tabc" and "abc\t".
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
    entries[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return entries;
}

// Reads errno, so call it before anything else that may change it.
std::string system_error(const std::string& what, const std::string& path) {
  return "could not " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> RestoreTokenStore::get(std::string_view origin) const {
  const Entries entries = read_entries(file_);
  auto it = entries.find(origin);
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

Result<void> RestoreTokenStore::put(std::string_view origin, std::string_view token) {
  if (!plain(origin) || !plain(token)) return fail("a screen share's restore token must be one line of text");
  return write(origin, token);
}

Result<void> RestoreTokenStore::forget(std::string_view origin) { return write(origin, std::nullopt); }

Result<void> RestoreTokenStore::write(std::string_view origin, std::optional<std::string_view> token) {
  Entries entries = read_entries(file_);
  if (token) {
    entries.insert_or_assign(std::string(origin), std::string(*token));
  } else if (entries.erase(std::string(origin)) == 0) {
    // Nothing was stored for this origin, so the file is left untouched.
    return {};
  }
  const std::filesystem::path path(file_);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail("could not make " + path.parent_path().string() + ": " + ec.message());
  }
  std::ostringstream text;
  for (const auto& [o, t] : entries) text << o << '\t' << t << '\n';
  const std::string body = text.str();

  // Written beside the store and renamed over it, so a reader sees the old file
  // or the new one; created 0600, so no one else ever can read it.
  std::string temp = file_ + ".XXXXXX";
  // mkostemp writes the real name over the X's in `temp`, which the later steps then use.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(system_error("create", temp));
  bool ok = fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < body.size();) {
    const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, so the loop cannot spin.
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename makes it the store.
  ok = ok && fsync(fd) == 0;
  // Built before close() can overwrite errno.
  const std::string error = ok ? std::string() : system_error("write", temp);
  ::close(fd);
  if (!ok || std::rename(temp.c_str(), file_.c_str()) != 0) {
    const std::string message = ok ? system_error("replace", file_) : error;
    ::unlink(temp.c_str());
    return fail(message);
  }
  return {};
}

}  // namespace quorva::platform::linux_backend
