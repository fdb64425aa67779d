#!/usr/bin/env bash
# Checks the build dependencies and installs the missing ones with apt-get
# when running as root; otherwise names the missing packages and stops.
# Usage: tools/deps.sh [--tests]   (--tests also requires GoogleTest)

zanthor_missing_packages() {
    local want_tests=$1
    local missing=()
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v make >/dev/null 2>&1 || missing+=(make)
    command -v g++ >/dev/null 2>&1 || missing+=(g++)
    if ! command -v g++ >/dev/null 2>&1 ||
        ! echo '#include <sqlite3.h>' | g++ -E -x c++ - >/dev/null 2>&1; then
        missing+=(libsqlite3-dev)
    fi
    command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
    if [ "$want_tests" = yes ]; then
        local have_gtest=no
        if command -v g++ >/dev/null 2>&1 &&
            echo '#include <gtest/gtest.h>' | g++ -std=c++17 -E -x c++ - >/dev/null 2>&1; then
            if compgen -G '/usr/lib/*/libgtest.*' >/dev/null || compgen -G '/usr/local/lib/libgtest.*' >/dev/null; then
                have_gtest=yes
            fi
        fi
        [ "$have_gtest" = yes ] || missing+=(libgtest-dev)
    fi
    echo "${missing[@]}"
}

zanthor_ensure_deps() {
    local want_tests=no
    [ "${1:-}" = --tests ] && want_tests=yes
    local missing
    missing=$(zanthor_missing_packages "$want_tests")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: $missing" >&2
        echo "Install them with: sudo apt-get install $missing" >&2
        return 1
    fi
    echo "Installing missing packages: $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update &&
        # shellcheck disable=SC2086
        apt-get install -y --no-install-recommends $missing || return 1
    missing=$(zanthor_missing_packages "$want_tests")
    if [ -n "$missing" ]; then
        echo "Still missing after installation: $missing" >&2
        return 1
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    zanthor_ensure_deps "${1:-}"
fi
