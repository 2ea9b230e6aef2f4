#!/bin/sh
# The Debian package from this build (what `make package` makes), into a temporary folder:
# its files are exactly those `make install` puts under /usr; its control fields name the
# package, version and architecture, and depend on the libraries the program links; it has no
# maintainer script (its modules are private: no ldconfig); lintian finds no error or warning;
# unpacked into a scratch root, the program answers --version from there, its launcher starts
# /usr/bin/mizzlet, and its manual page and copyright are there.
# The build hands over CMAKE (for cpack beside it), BUILD_DIR, VERSION.
set -eu
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "$1"; exit 1; }
CPACK="$(dirname "$CMAKE")/cpack"

"$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; fail "cpack failed"; }
DEB="$WORK/out/mizzlet_${VERSION}_amd64.deb"
[ -f "$DEB" ] || fail "no $(basename "$DEB") made: $(ls "$WORK/out")"

# The same files as an install under /usr, staged from this build.
DESTDIR="$WORK/stage" "$CMAKE" --install "$BUILD_DIR" --prefix /usr --component mizzlet >/dev/null
(cd "$WORK/stage" && find . ! -type d | sed 's/^\.//' | sort) >"$WORK/installed"
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$WORK/packaged"
diff -u "$WORK/installed" "$WORK/packaged" || fail "the package's files are not those of the install"

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = mizzlet ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libglib2.0-0 libsqlite3-0 libc6; do
  field Depends | tr ',' '\n' | grep -q "^ *$library\( \|$\)" || fail "Depends lacks $library: $(field Depends)"
done

dpkg-deb -e "$DEB" "$WORK/control"
scripts=$(cd "$WORK/control" && ls | grep -vx -e control -e md5sums || true)
[ -z "$scripts" ] || fail "maintainer scripts in the package: $scripts"

lintian --fail-on error,warning "$DEB" >"$WORK/lintian.log" 2>&1 ||
  { cat "$WORK/lintian.log"; fail "lintian found errors or warnings"; }

dpkg-deb -x "$DEB" "$WORK/root"
[ "$(env -i PATH="$PATH" "$WORK/root/usr/bin/mizzlet" --version)" = "mizzlet $VERSION" ] ||
  fail "the unpacked program's --version"
[ -f "$WORK/root/usr/lib/mizzlet/libmizzlet-desktop.so" ] || fail "no desktop module beside the program"
grep -qx "Exec=/usr/bin/mizzlet" "$WORK/root/usr/share/applications/com.osmir.mizzlet.desktop" ||
  fail "the launcher does not start /usr/bin/mizzlet"
[ -f "$WORK/root/usr/share/man/man1/mizzlet.1.gz" ] || fail "no manual page in the package"
grep -qx "License: Expat" "$WORK/root/usr/share/doc/mizzlet/copyright" || fail "the package's copyright names no Expat licence"
echo "package: $(basename "$DEB") holds $(wc -l <"$WORK/packaged") files"
