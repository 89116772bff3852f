#!/usr/bin/env bash
# Completes quillon-cli command lines with the bash completion the package installs,
# against a built quillon-cli.
#   tests/package/completion-test.sh COMPLETION_SCRIPT QUILLON_CLI
set -uo pipefail
source "$1" || exit 1
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
ln -s "$(realpath "$2")" "$bin/quillon-cli"
export PATH="$bin:$PATH"
failures=0

# The words typed, the last one being completed; then the completions expected.
check() {
    local typed=$1 expected=$2
    read -r -a COMP_WORDS <<<"$typed"
    [[ $typed == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quillon_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: \"$typed\" completes to \"$got\", expected \"$expected\"" >&2
        failures=$((failures + 1))
    fi
}

check "quillon-cli ex" "export"
check "quillon-cli pa" "page paths"
check "quillon-cli --v" "--version"
check "quillon-cli export --for" "--format"
check "quillon-cli export --format " "blog csv mail rows xlsx"
check "quillon-cli export --format x" "xlsx"
check "quillon-cli search --gender f" "female"
check "quillon-cli search --all-c" "--all-cities"
check "quillon-cli search --province 北京市 --no-r" "--no-retry"
check "quillon-cli search --pages " ""
check "quillon-cli url --page 2 --c" "--city"

[ "$failures" -eq 0 ] || exit 1
echo "every completion as expected"
