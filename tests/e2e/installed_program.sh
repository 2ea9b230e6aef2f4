#!/bin/sh
# The program as `make install` lays it out, staged in a temporary DESTDIR from this build:
#   files    exactly the expected files, the launcher and the metainfo pass their validators,
#            each icon has the size its folder names, the manual page reads without a warning,
#            the copyright, LICENSE and the metainfo name one licence, the installed executable
#            answers --version without its build tree;
#   program  (under a display) the installed executable starts with an empty home: it loads
#            the desktop module from the installed library folder (and its web processes
#            their module from the folder beside it), its bridge answers on
#            MIZZLET_PORT, its pet window carries the launcher's StartupWMClass, and SIGTERM
#            ends it with exit code 0.
# Both end with the uninstall step, after which no file of ours is left in the DESTDIR, and no
# folder the installation created: only a folder that was there before and one that holds
# another program's file stay.
# The build hands the layout over in the environment: CMAKE, BUILD_DIR, SOURCE_DIR, VERSION,
# INSTALL_BIN, INSTALL_MODULE, INSTALL_WEB_PROCESS_MODULE, INSTALL_DATA, INSTALL_DOC, INSTALL_MAN
# (full paths without DESTDIR).
set -eu
mode=${1:?usage: installed_program.sh files|program}
WORK=$(mktemp -d)
STAGE="$WORK/stage"
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  # The web processes may still be writing into the home for a moment after the program ends.
  for _ in 1 2 3 4 5; do rm -rf "$WORK" 2>/dev/null && return; sleep 0.2; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "$1"; exit 1; }

# A folder there before the installation, empty.
mkdir -p "$STAGE$INSTALL_DATA/metainfo"
# The component on its own writes a manifest of its own, so a real `make install`'s stays.
DESTDIR="$STAGE" "$SOURCE_DIR/scripts/install" "$BUILD_DIR" "$WORK/folders" --component mizzlet --strip >/dev/null
MANIFEST="$BUILD_DIR/install_manifest_mizzlet.txt"
BIN="$STAGE$INSTALL_BIN"
APP_ID=com.osmir.mizzlet
DESKTOP_FILE="$STAGE$INSTALL_DATA/applications/$APP_ID.desktop"
METAINFO="$STAGE$INSTALL_DATA/metainfo/$APP_ID.metainfo.xml"
ICON_SIZES="16 22 24 32 48 64 128 256"

# A PNG's width or height (big-endian at bytes 16 and 20).
png_number() { printf '%d' "0x$(od -An -tx1 -j "$2" -N4 "$1" | tr -d ' \n')"; }
entry_value() { sed -n "s/^$1=//p" "$DESKTOP_FILE"; }

if [ "$mode" = files ]; then
  {
    echo "$INSTALL_BIN"
    echo "$INSTALL_MODULE"
    echo "$INSTALL_WEB_PROCESS_MODULE"
    echo "$INSTALL_DATA/applications/$APP_ID.desktop"
    echo "$INSTALL_DATA/metainfo/$APP_ID.metainfo.xml"
    echo "$INSTALL_DOC/copyright"
    echo "$INSTALL_DOC/changelog.gz"
    echo "$INSTALL_MAN/man1/mizzlet.1.gz"
    for size in $ICON_SIZES; do echo "$INSTALL_DATA/icons/hicolor/${size}x$size/apps/$APP_ID.png"; done
  } | sort >"$WORK/expected"
  (cd "$STAGE" && find . ! -type d | sed 's/^\.//' | sort) >"$WORK/found"
  diff -u "$WORK/expected" "$WORK/found" || fail "the installed files are not the expected ones"

  desktop-file-validate "$DESKTOP_FILE" || fail "desktop-file-validate refused the launcher"
  appstreamcli validate --no-net "$METAINFO" || fail "appstreamcli refused the metainfo"
  [ "$(entry_value Exec)" = "$INSTALL_BIN" ] || fail "Exec is not the installed program: $(entry_value Exec)"
  [ "$(entry_value Icon)" = "$APP_ID" ] || fail "Icon is not the installed icon: $(entry_value Icon)"
  grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$METAINFO" || fail "the metainfo launches no $APP_ID.desktop"
  grep -q "<release version=\"$VERSION\"" "$METAINFO" || fail "the metainfo's release is not $VERSION"
  for size in $ICON_SIZES; do
    icon="$STAGE$INSTALL_DATA/icons/hicolor/${size}x$size/apps/$APP_ID.png"
    [ "$(png_number "$icon" 16)x$(png_number "$icon" 20)" = "${size}x$size" ] || fail "$icon is not ${size}x$size"
  done
  # The manual page: man reads it without a warning, and it is this version's.
  MAN_PAGE="$STAGE$INSTALL_MAN/man1/mizzlet.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -l "$MAN_PAGE" 2>&1 >/dev/null) || fail "man cannot read $MAN_PAGE"
  [ -z "$warnings" ] || fail "the manual page: $warnings"
  gzip -dc "$MAN_PAGE" | head -n 1 | grep -qF "\"mizzlet $VERSION\"" || fail "the manual page is not of $VERSION"
  # One licence: the copyright gives our files Expat, its Expat text is LICENSE's, and the
  # metainfo says MIT.
  COPYRIGHT="$STAGE$INSTALL_DOC/copyright"
  ours=$(awk '/^Files: \*$/ { p = 1 } p && /^License:/ { print $2; exit }' "$COPYRIGHT")
  [ "$ours" = Expat ] || fail "the copyright gives our files the licence \"$ours\""
  awk 'p && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; next } p { exit }
       /^License: Expat$/ && last == "" { p = 1 } { last = $0 }' "$COPYRIGHT" >"$WORK/expat"
  sed '1,/^Copyright (c) /d' "$SOURCE_DIR/LICENSE" | sed '1{/^$/d}' >"$WORK/license"
  diff -u "$WORK/license" "$WORK/expat" || fail "the copyright's Expat text is not LICENSE's"
  grep -q "<project_license>MIT</project_license>" "$METAINFO" || fail "the metainfo's licence is not MIT"
  # Nothing of the build tree is needed: the executable answers from the staged tree alone.
  [ "$(env -i PATH="$PATH" "$BIN" --version)" = "mizzlet $VERSION" ] || fail "the installed program's --version"
else
  [ -n "${DISPLAY:-}" ] || fail "the program check wants a display (tests/with_xvfb.sh)"
  HOME_DIR="$WORK/home"
  mkdir -p "$HOME_DIR" && mkdir -m 700 "$HOME_DIR/.run"
  PORT=$(node --input-type=module -e \
    "import { freePort } from '$SOURCE_DIR/tests/e2e/support.mjs'; console.log(await freePort());")
  # A fresh home and XDG folders, its own bridge port, input from the X server (not the
  # machine's /dev/input); nothing else of the caller's environment.
  env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY" HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" \
    XDG_DATA_HOME="$HOME_DIR/.local/share" XDG_CACHE_HOME="$HOME_DIR/.cache" XDG_RUNTIME_DIR="$HOME_DIR/.run" \
    MIZZLET_PORT="$PORT" MIZZLET_INPUT_SOURCE=xinput2 "$BIN" >"$HOME_DIR/out.log" 2>&1 &
  pid=$!
  # Up: the bridge answers its snapshot to the token of the endpoint file it wrote, and the
  # pet window is mapped.
  CURL_CONFIG="$HOME_DIR/.config/mizzlet/bridge/mcp.curl"
  class=$(entry_value StartupWMClass)
  i=0
  while :; do
    kill -0 "$pid" 2>/dev/null || fail "the installed program ended early: $(cat "$HOME_DIR/out.log")"
    if [ -f "$CURL_CONFIG" ] &&
       sed 's#/api/mcp"#/api/state"#' "$CURL_CONFIG" | curl -q -sf --max-time 5 -K - >/dev/null 2>&1 &&
       xwininfo -root -tree 2>/dev/null | grep -q "\"Mizzlet\": (\"mizzlet\" \"$class\")"; then break; fi
    i=$((i + 1)); [ $i -gt 600 ] && fail "the installed program did not come up: $(cat "$HOME_DIR/out.log")"
    sleep 0.1
  done
  grep -qF " $STAGE$INSTALL_MODULE" "/proc/$pid/maps" || fail "the desktop module was not loaded from $STAGE$INSTALL_MODULE"
  # A web process loads our module from the installed folder. The window can be mapped before
  # its web process has started (a busy machine), so this waits for one, bounded.
  loaded=
  i=0
  while :; do
    for child in $(pgrep -P "$pid"); do
      grep -qF " $STAGE$INSTALL_WEB_PROCESS_MODULE" "/proc/$child/maps" 2>/dev/null && loaded=yes
    done
    [ -n "$loaded" ] && break
    i=$((i + 1)); [ $i -gt 300 ] && fail "no web process loaded $STAGE$INSTALL_WEB_PROCESS_MODULE"
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid" && rc=0 || rc=$?
  pid=
  [ "$rc" = 0 ] || fail "SIGTERM: exit code $rc: $(cat "$HOME_DIR/out.log")"
fi

# Another program's icon lands in a folder our installation created.
OTHER="$INSTALL_DATA/icons/hicolor/48x48/apps/other.png"
: >"$STAGE$OTHER"
DESTDIR="$STAGE" "$SOURCE_DIR/scripts/uninstall" "$MANIFEST" "$WORK/folders" >/dev/null
left=$(cd "$STAGE" && find . ! -type d | sed 's/^\.//')
[ "$left" = "$OTHER" ] || fail "uninstall left: $left"
[ ! -e "$(dirname "$STAGE$INSTALL_MODULE")" ] || fail "uninstall left the module's folder"
# Exactly the folders holding what was not ours stay.
for kept in "$INSTALL_DATA/metainfo" "$(dirname "$OTHER")"; do
  while [ "$kept" != / ]; do echo "$kept"; kept=$(dirname "$kept"); done
done | sort -u >"$WORK/kept"
(cd "$STAGE" && find . -mindepth 1 -type d | sed 's/^\.//' | sort) >"$WORK/folders-left"
diff -u "$WORK/kept" "$WORK/folders-left" || fail "uninstall left other folders, or took one it did not create"
echo "installed program ok ($mode)"
