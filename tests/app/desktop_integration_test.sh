#!/bin/sh
# Installs the build into a scratch prefix and checks what file managers rely on: the desktop
# entry opening .gra files with kavelo, the "Graph Document" type for *.gra, the icons, the
# metainfo, the manual pages and the completion.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
fail() { echo "FAIL: $*" >&2; exit 1; }

test -x "$prefix/bin/kavelo" || fail "kavelo not installed"
entry="$share/applications/io.kavelo.Kavelo.desktop"
grep -qx 'Exec=kavelo %f' "$entry" || fail "desktop entry does not open a file"
grep -qx 'MimeType=application/x-kavelo-gra;' "$entry" || fail "desktop entry lacks the .gra type"
grep -qx 'Icon=kavelo' "$entry" || fail "desktop entry lacks the icon"
test -s "$share/icons/hicolor/scalable/apps/kavelo.svg" || fail "application icon missing"
test -s "$share/icons/hicolor/scalable/mimetypes/application-x-kavelo-gra.svg" || fail "type icon missing"
test -s "$share/metainfo/io.kavelo.Kavelo.metainfo.xml" || fail "AppStream metainfo missing"
test -s "$share/bash-completion/completions/kavelo-cli" || fail "bash completion missing"
if command -v scdoc >/dev/null; then
  test -s "$share/man/man1/kavelo.1.gz" || fail "kavelo(1) missing"
  test -s "$share/man/man1/kavelo-cli.1.gz" || fail "kavelo-cli(1) missing"
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$share/mime/packages/kavelo-gra.xml" || fail "MIME type file is not well-formed"
fi
if command -v update-mime-database >/dev/null; then
  # The install refreshed the database: the glob and the comment are known.
  grep -q '^application/x-kavelo-gra:\*\.gra$' "$share/mime/globs" || fail "*.gra not registered"
  grep -q 'Graph Document' "$share/mime/application/x-kavelo-gra.xml" || fail "type has no comment"
fi
echo "desktop integration OK"
