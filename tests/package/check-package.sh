#!/usr/bin/env bash
# Checks a built Debian package: the files a desktop install needs are in it, the
# control fields are filled from the project, the manual pages cover every command, and
# lintian finds no error.
#   tests/package/check-package.sh quillon_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/../.."
version=$(sed -n 's/^project(Quillon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
expected=(
    ./usr/bin/quillon ./usr/bin/quillon-cli ./usr/bin/quillon-demo-directory
    ./usr/share/applications/quillon.desktop
    ./usr/share/icons/hicolor/scalable/apps/quillon.svg
    ./usr/share/man/man1/quillon.1.gz ./usr/share/man/man1/quillon-cli.1.gz
    ./usr/share/man/man1/quillon-demo-directory.1.gz
    ./usr/share/bash-completion/completions/quillon-cli
    ./usr/share/doc/quillon/copyright ./usr/share/doc/quillon/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/quillon.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$contents" || fail "missing from the package: $path"
done

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quillon ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), the project says $version"
for library in libqt6core6 libqt6widgets6 libcurl4 libsqlite3-0 libgumbo1; do
    field Depends | grep -q "\b$library\b" || fail "Depends lacks $library: $(field Depends)"
done
field Description | grep -q '博客' || fail "no Chinese in the description"
field Description | grep -q 'member directory' || fail "no English in the description"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
desktop=$root/usr/share/applications/quillon.desktop
for line in 'Name=Quillon' 'Exec=quillon' 'Icon=quillon' 'Categories=Network;'; do
    grep -qxF "$line" "$desktop" || fail "quillon.desktop lacks $line"
done
grep -q '^GenericName=.*[^ -~]' "$desktop" || fail "quillon.desktop has no Chinese generic name"
grep -q '^Comment=.*[^ -~]' "$desktop" || fail "quillon.desktop has no Chinese comment"

# Every command the packaged quillon-cli lists has its section in the manual page.
commands=$("$root/usr/bin/quillon-cli" --help | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "quillon-cli --help lists no commands"
page=$(zcat "$root/usr/share/man/man1/quillon-cli.1.gz")
for command in $commands; do
    grep -qxF ".SS $command" <<<"$page" || fail "quillon-cli.1 has no section for $command"
done
[ "$("$root/usr/bin/quillon-cli" --version)" = "quillon-cli $version" ] ||
    fail "quillon-cli --version: $("$root/usr/bin/quillon-cli" --version)"

lintian --fail-on error "$deb" ||
    fail "lintian reports errors"

if [ "$failures" -gt 0 ]; then
    echo "$failures problem(s) in $(basename "$deb")" >&2
    exit 1
fi
echo "$(basename "$deb"): every file in place, control fields right, lintian clean."
