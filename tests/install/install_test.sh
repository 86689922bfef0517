#!/bin/bash
# Installs rosette as a person or a distribution would: cmake --install into a
# prefix, then cpack -G DEB, its control data read back with dpkg-deb and the
# package unpacked into a root of its own. Nothing is installed system-wide.
# usage: install_test.sh BUILD_DIR VERSION SCRIPTS_DIR
set -u
build=$1 version=$2 scripts=$3
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every tool runs under a bound and is killed past it, named.
bounded() {
    local seconds=$1
    shift
    timeout -k 5 "$seconds" "$@"
    local status=$?
    [ $status -eq 124 ] || [ $status -eq 137 ] && echo "FAIL: '$*' did not end within $seconds s; killed"
    return $status
}

# What a program's --help names as options, and whether its manual page has each.
options_of() { bounded 30 "$1" --help | grep -o -- '--[a-z][a-z-]*' | sort -u; }
page_covers() {
    local program=$1 page=$2 option
    for option in $(options_of "$program"); do
        # groff writes a minus as \-: read the page as text first.
        grep -q -- "$option\b" <(zcat "$page" | sed 's/\\-/-/g') || fail "$(basename "$page") does not mention $option of $(basename "$program") --help"
    done
}

# 1. Installed into a prefix, as make install does.
prefix=$tmp/prefix
bounded 120 "$scripts/install" "$build" "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install"; }
docs="share/man/man6/rosette.6.gz share/man/man1/rosette-record.1.gz share/doc/rosette/copyright
      share/xscreensaver/config/rosette.xml
      share/doc/rosette/changelog.gz share/doc/rosette/CHANGELOG.md share/doc/rosette/README.md"
for f in bin/rosette bin/rosette-record $docs; do
    [ -f "$prefix/$f" ] || fail "cmake --install left out $f"
done
for p in rosette rosette-record; do
    [ -x "$prefix/bin/$p" ] || continue
    got=$(bounded 30 "$prefix/bin/$p" --version | head -n 1)
    [ "$got" = "$p $version" ] || [ "$got" = "rosette $version" ] || fail "$p --version says '$got', not version $version"
done
page_covers "$prefix/bin/rosette" "$prefix/share/man/man6/rosette.6.gz"
# The screen saver's entry: well-formed, for the program by its name, run as its hacks are (--root).
if command -v python3 >/dev/null; then
    entry=$(bounded 30 python3 -c 'import sys, xml.etree.ElementTree as t; r = t.parse(sys.argv[1]).getroot()
print(r.tag, r.get("name"), r.find("command").get("arg"))' "$prefix/share/xscreensaver/config/rosette.xml" 2>&1)
    [ "$entry" = "screensaver rosette --root" ] || fail "the screen saver's entry reads: $entry"
fi
page_covers "$prefix/bin/rosette-record" "$prefix/share/man/man1/rosette-record.1.gz"
if command -v groff >/dev/null; then
    for page in "$prefix"/share/man/man*/*; do
        warnings=$(zcat "$page" | bounded 30 groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] || fail "groff warns of $(basename "$page"): $warnings"
        zgrep -q "$version" "$page" || fail "$(basename "$page") does not give version $version"
    done
else
    echo "note: groff not found (Debian groff-base): the manual pages' roff is not checked"
fi

# 2. The Debian package.
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-query file; do
    command -v $tool >/dev/null || { echo "SKIP: $tool not found (Debian dpkg-dev, file): no package built"; [ $failures -eq 0 ] && exit 77; exit 1; }
done
bounded 240 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$tmp"/package/*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
    fail "cpack -G DEB made no .deb"
else
    info=$(bounded 30 dpkg-deb -I "$deb")
    field() { sed -n "s/^ $1: //p" <<<"$info"; }
    [ "$(field Package)" = rosette ] || fail "package name '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "package version '$(field Version)', not $version"
    [ "$(field Section)" = graphics ] || fail "section '$(field Section)', not graphics"
    depends=$(field Depends)
    # The dependencies are the packages of the shared libraries the programs
    # link themselves (not those their libraries link in turn).
    depends_names=$(sed 's/ *([^)]*)//g; s/ *| */\n/g; s/, */\n/g' <<<"$depends")
    for program in rosette rosette-record; do
        for soname in $(bounded 30 readelf -d "$prefix/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            lib=$(bounded 30 ldd "$prefix/bin/$program" | awk -v s="$soname" '$1 == s && $3 ~ /^\// {print $3}')
            [ -n "$lib" ] || { fail "$program links $soname, which ldd does not find"; continue; }
            owner=$(bounded 30 dpkg-query -S "$lib" 2>/dev/null || bounded 30 dpkg-query -S "$(readlink -f "$lib")" 2>/dev/null ||
                    bounded 30 dpkg-query -S "/usr$lib" 2>/dev/null || bounded 30 dpkg-query -S "${lib#/usr}" 2>/dev/null)
            owner=${owner%%:*}
            [ -n "$owner" ] || { echo "note: no Debian package owns $lib"; continue; }
            grep -Fxq "$owner" <<<"$depends_names" || fail "Depends lacks $owner, whose $soname $program links: '$depends'"
        done
    done
    [ -n "$depends" ] || fail "the package has no Depends"
    echo "Depends: $depends"

    root=$tmp/root
    bounded 60 dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
    outside=$(bounded 30 dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' || true)
    [ -z "$outside" ] || fail "the package puts files outside /usr: $outside"
    for f in bin/rosette bin/rosette-record $docs; do
        [ -f "$root/usr/$f" ] || fail "the package lacks /usr/$f"
    done
    got=$(bounded 30 "$root/usr/bin/rosette" --version | head -n 1)
    [ "$got" = "rosette $version" ] || fail "the packaged rosette --version says '$got'"
    # What Debian's own checker finds: no error or warning; the info tags that stay are said in the README.
    if command -v lintian >/dev/null; then
        found=$(bounded 180 lintian --pedantic "$deb" 2>&1 | grep -v '^running with root privileges')
        [ -z "$found" ] || fail "lintian: $found"
    else
        echo "note: lintian not found (Debian lintian): the package is not checked against Debian's policy"
    fi
fi

# 3. make uninstall takes away what was installed into the prefix, and only that.
mkdir -p "$prefix/share/doc/other" && echo keep >"$prefix/share/doc/other/file"
bounded 60 "$scripts/uninstall" "$build" >"$tmp/uninstall.log" 2>&1 || { cat "$tmp/uninstall.log"; fail "uninstall"; }
left=$(cd "$prefix" && find . -type f ! -path ./share/doc/other/file)
[ -z "$left" ] || fail "uninstall left: $left"
[ -f "$prefix/share/doc/other/file" ] || fail "uninstall removed a file it had not installed"
[ ! -e "$prefix/share/doc/rosette" ] || fail "uninstall left the folder share/doc/rosette"
[ ! -e "$prefix/share/xscreensaver" ] || fail "uninstall left the folder share/xscreensaver"
bounded 60 "$scripts/uninstall" "$build" >"$tmp/uninstall.log" 2>&1 && fail "uninstall a second time did not refuse"
grep -q "nothing to uninstall" "$tmp/uninstall.log" || fail "uninstall a second time: $(cat "$tmp/uninstall.log")"

[ $failures -eq 0 ] && echo "installed, packaged and unpacked: all as expected"
[ $failures -eq 0 ]
