# What differs between the Debian releases the project builds on. Source this
# file; it sets
#   debian_release   the running release's number (12, 13)
#   debian_clang     the clang version its sanitizer and fuzzer builds use
# and fails for a release the project does not build on.
debian_release=$(. /etc/os-release && echo "${VERSION_ID:-}")
declare -A debian_clang_of=([12]=16 [13]=19)
debian_clang=${debian_clang_of[$debian_release]:-}
if [ -z "$debian_clang" ]; then
  echo "Debian ${debian_release:-?} is not a release this project builds on (12, 13)" >&2
  return 2 2>/dev/null || exit 2
fi
