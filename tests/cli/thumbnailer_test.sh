#!/bin/sh
# Installs the build into a scratch prefix and runs the thumbnailer entry's Exec line as a file
# manager does (%s the size, %i the input, %o the output), for a scene and for a mesh.
set -eu
build=$1
fixture=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
entry="$prefix/share/thumbnailers/kavelo.thumbnailer"
test -s "$entry" || fail "no thumbnailer entry installed"
grep -q '^MimeType=.*application/x-kavelo-gra;' "$entry" || fail "the entry lacks the .gra type"
grep -q '^MimeType=.*model/stl;' "$entry" || fail "the entry lacks the STL type"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
test -n "$exec_line" || fail "the entry has no Exec line"

# The width and height of a PNG, from its IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }

for input in "$build/examples/spinning-cube.gra" "$fixture"; do
  out="$prefix/thumb.png"
  rm -f "$out"
  command=$(printf '%s\n' "$exec_line" | sed -e "s|%s|96|" -e "s|%i|'$input'|" -e "s|%o|'$out'|")
  PATH="$prefix/bin:$PATH" timeout 20 sh -c "$command" || fail "$command failed"
  test "$(png_size "$out")" = "96x96" || fail "$input: thumbnail is $(png_size "$out"), not 96x96"
done
echo "thumbnailer OK"
