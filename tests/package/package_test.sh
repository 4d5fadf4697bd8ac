#!/bin/sh
# Makes the Debian packages from the build, unpacks them into a fresh root and uses what was
# installed: every library the binaries need is found and comes from a package the control file
# names, both programs report the project version, kavelo-cli renders an example scene
# headlessly, the thumbnailer entry works, the manual pages, completion and metainfo are in
# place, and lintian reports no error.
# Usage: package_test.sh BUILD_DIR VERSION
set -eu
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

timeout 120 cpack -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/packages/kavelo_${version}_amd64.deb"
kit="$work/packages/kavelo-host-dev_${version}_amd64.deb"
[ -s "$deb" ] || fail "no $(basename "$deb")"
[ -s "$kit" ] || fail "no $(basename "$kit")"
root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$kit" "$root"
usr="$root/usr"

# Each library a binary needs resolves, and the package that holds it is among the dependencies.
depends=$(dpkg-deb -f "$deb" Depends)
for binary in "$usr/bin/kavelo" "$usr/bin/kavelo-cli"; do
  [ -x "$binary" ] || fail "$binary missing"
  ldd "$binary" >"$work/ldd.txt"
  if grep -q 'not found' "$work/ldd.txt"; then cat "$work/ldd.txt" >&2; fail "$(basename "$binary"): a library is not found"; fi
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v so="$soname" '$1 == so { print $3 }' "$work/ldd.txt")
    # dpkg knows a library under /lib or /usr/lib, whichever its package ships.
    owner=$(dpkg -S "$path" "/usr${path#/usr}" "${path#/usr}" 2>/dev/null | head -n 1 || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || continue  # a library no package holds (a local build of it): nothing to name
    echo "$depends" | tr ',|' '\n\n' | sed 's/ *(.*//; s/^ *//; s/ *$//' | grep -qx "$owner" ||
      fail "$(basename "$binary") needs $soname from $owner, which Depends ($depends) does not name"
  done
done

for program in kavelo kavelo-cli; do
  out=$(timeout 10 "$usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
done

scene="$usr/share/kavelo/examples/spinning-cube.gra"
[ -s "$scene" ] || fail "example scene not installed"
timeout 60 "$usr/bin/kavelo-cli" render "$scene" -o "$work/cube.png" --size 64x48 --time 500 ||
  fail "headless render from the installed files failed"
[ "$(head -c 8 "$work/cube.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "render wrote no PNG"

# File managers' previews: the thumbnailer entry, and its command run from the installed files.
thumbnailer="$usr/share/thumbnailers/kavelo.thumbnailer"
[ -f "$thumbnailer" ] || fail "thumbnailer entry missing"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
command=$(echo "$exec_line" | sed "s#^kavelo-cli#$usr/bin/kavelo-cli#; s#%s#64#; s#%i#$scene#; s#%o#$work/thumb.png#")
timeout 60 sh -c "$command" || fail "thumbnailer command failed: $command"
[ -s "$work/thumb.png" ] || fail "thumbnailer wrote nothing"

for page in kavelo kavelo-cli; do
  gzip -dc "$usr/share/man/man1/$page.1.gz" | grep -q "^\.TH \"$page\" \"1\"" || fail "manual page $page(1) missing"
done
bash -c ". '$usr/share/bash-completion/completions/kavelo-cli' && complete -p kavelo-cli" >/dev/null ||
  fail "bash completion does not register kavelo-cli"
metainfo="$usr/share/metainfo/io.kavelo.Kavelo.metainfo.xml"
[ -f "$usr/share/applications/io.kavelo.Kavelo.desktop" ] || fail "desktop entry is not named after the metainfo id"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 || { cat "$work/appstream.txt" >&2; fail "metainfo does not validate"; }
fi
# The kit's library folder is lib, or Debian's multiarch lib/x86_64-linux-gnu with a /usr prefix.
[ -n "$(find "$usr/lib" -path '*/cmake/KaveloHost/KaveloHostConfig.cmake')" ] || fail "host kit has no CMake package"
[ -n "$(find "$usr/lib" -name libkavelo_host.a)" ] || fail "host kit has no library"

if command -v lintian >/dev/null; then
  timeout 120 lintian "$deb" "$kit" >"$work/lintian.txt" 2>&1 || true
  if grep -q '^E:' "$work/lintian.txt"; then cat "$work/lintian.txt" >&2; fail "lintian reports errors"; fi
  grep '^W:' "$work/lintian.txt" >&2 || true
else
  fail "lintian not installed (scripts/install-deps.sh --package)"
fi
echo "packages OK"
