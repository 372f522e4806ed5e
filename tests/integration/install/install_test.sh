#!/usr/bin/env bash
# The installable application, from a build folder: `cmake --install` puts
# exactly the expected files, the desktop entry and the AppStream metadata pass
# their validators, the Debian package unpacks to the same tree with computed
# dependencies, and the packaged program starts under the desktop.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
pid=
cleanup() {
  local status=$?
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

expected="$tmp/expected"
{
  echo ./usr/bin/quorva
  echo ./usr/share/applications/ai.quorva.app.desktop
  echo ./usr/share/metainfo/ai.quorva.app.metainfo.xml
  for size in 16 24 32 48 64 128 256 512; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/ai.quorva.app.png"; done
  echo ./usr/share/icons/hicolor/scalable/apps/ai.quorva.app.svg
} | sort > "$expected"
files_of() { (cd "$1" && find . -type f -o -type l) | sort; }

# The install tree.
DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
diff -u "$expected" <(files_of "$tmp/root") || fail "the install tree differs from the expected files"
desktop-file-validate "$tmp/root/usr/share/applications/ai.quorva.app.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/ai.quorva.app.metainfo.xml" >/dev/null ||
  fail "AppStream metadata: $(appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/ai.quorva.app.metainfo.xml")"
grep -qx 'StartupWMClass=ai.quorva.app' "$tmp/root/usr/share/applications/ai.quorva.app.desktop" || fail "StartupWMClass"
file "$tmp/root/usr/share/icons/hicolor/48x48/apps/ai.quorva.app.png" | grep -q '48 x 48, 8-bit/color RGBA' ||
  fail "the 48x48 icon is not a 48 x 48 RGBA picture"

# Join links: with the installed tree's desktop entry in a temporary XDG data
# folder (and its MIME cache made as a package's install does), the shell is the
# handler of the quorva-meet scheme, and it is given the link.
grep -qx 'Exec=quorva %u' "$tmp/root/usr/share/applications/ai.quorva.app.desktop" || fail "Exec does not pass the link"
mkdir -p "$tmp/xdg/data/applications" "$tmp/xdg/config"
cp "$tmp/root/usr/share/applications/ai.quorva.app.desktop" "$tmp/xdg/data/applications/"
update-desktop-database "$tmp/xdg/data/applications"
handler=$(env -u XDG_CURRENT_DESKTOP -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID -u DESKTOP_SESSION \
  XDG_DATA_HOME="$tmp/xdg/data" XDG_DATA_DIRS="$tmp/xdg/data" XDG_CONFIG_HOME="$tmp/xdg/config" \
  XDG_CONFIG_DIRS="$tmp/xdg/config" xdg-mime query default x-scheme-handler/quorva-meet)
[ "$handler" = ai.quorva.app.desktop ] || fail "the quorva-meet handler is \"$handler\""

# The Debian package.
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null) || fail "cpack"
deb=$(ls "$tmp"/pkg/quorva_1.0.0_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = quorva ] || fail "package name"
# The engine's library among the computed dependencies.
engine=$(sed -n 's/^QUORVA_ENGINE:STRING=//p' "$build/CMakeCache.txt")
case "$engine" in
  qtwebengine)
    engine_package=libqt6webenginewidgets6
    dpkg-deb -f "$deb" Depends | grep -q libqt6webenginecore6-bin || fail "no web content process in: $(dpkg-deb -f "$deb" Depends)" ;;
  *) engine_package=libwebkit2gtk-4.1-0 ;;
esac
dpkg-deb -f "$deb" Depends | grep -q "$engine_package" || fail "dependencies not computed: $(dpkg-deb -f "$deb" Depends)"
# This release's apt would install it: every dependency it computed is here.
apt-get install --simulate "$deb" >"$tmp/apt" 2>&1 || fail "apt-get would not install it: $(tail -5 "$tmp/apt")"
dpkg -x "$deb" "$tmp/unpacked"
diff -u "$expected" <(files_of "$tmp/unpacked") || fail "the package's files differ from the install tree"

# The packaged program starts: its window appears with the application's class.
[ -n "${DISPLAY:-}" ] || fail "no display"
"$tmp/unpacked/usr/bin/quorva" 2>"$tmp/stderr" &
pid=$!
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --all --pid "$pid" --classname '^ai\.quorva\.app$' 2>/dev/null | tail -1) || true
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the installed program ended: $(cat "$tmp/stderr")"
  sleep 0.1
done
[ -n "$win" ] || fail "no window of the installed program"
xprop -id "$win" WM_CLASS | grep -q '"ai.quorva.app", "QUORVA"' || fail "window class: $(xprop -id "$win" WM_CLASS)"
kill -0 "$pid" || fail "the installed program ended"
echo "install tree, package and installed program: passed"
