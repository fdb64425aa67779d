#!/usr/bin/env bash
# Checks the build dependencies and installs the missing ones with apt-get
# when running as root; otherwise names the missing packages and stops.
# Usage: tools/deps.sh [--tests|--ci]   (--tests also requires GoogleTest;
# --ci also clang-format and clang with its fuzzer runtime, which .ci/run uses)
# Sourced, it also gives zanthor_jobs: the parallel jobs of a build or test
# run, JOBS from the environment or else the number of processors; and
# zanthor_ctest, which runs a build folder's tests.

zanthor_jobs() {
    local jobs=${JOBS:-}
    if [ -z "$jobs" ]; then
        jobs=$(nproc 2>/dev/null || echo 2)
    elif ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
        echo "JOBS must be a positive whole number, not '$jobs'" >&2
        return 1
    fi
    echo "$jobs"
}

# Runs the tests of a build folder: zanthor_ctest DIR JOBS [ctest options].
# The sessions that drive the engine program through its protocols measure
# the engine's times, and each runs an engine with threads of its own; they
# run after the rest with half the jobs, so that a full machine starves
# none of them.
zanthor_ctest() {
    local dir=$1 jobs=$2
    shift 2
    local sessions='Session|Ponder|ProgramEntry|ClientLibrary'
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" -E "$sessions" "$@"
    ctest --test-dir "$dir" --output-on-failure -j"$(((jobs + 1) / 2))" -R "$sessions" "$@"
}

# The package that holds clang's fuzzer runtime for the installed clang
# (Debian names it after the major version).
zanthor_fuzzer_runtime_package() {
    local major
    major=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
    echo "libclang-rt-${major:-dev}-dev"
}

# True when clang++ links a libFuzzer target.
zanthor_have_fuzzer_runtime() {
    local dir status
    dir=$(mktemp -d) || return 1
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$dir/f.cpp"
    clang++ -fsanitize=fuzzer "$dir/f.cpp" -o "$dir/f" >/dev/null 2>&1
    status=$?
    rm -rf "$dir"
    return $status
}

zanthor_missing_packages() {
    local want=$1  # plain, tests or ci
    local missing=()
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v make >/dev/null 2>&1 || missing+=(make)
    command -v g++ >/dev/null 2>&1 || missing+=(g++)
    if ! command -v g++ >/dev/null 2>&1 ||
        ! echo '#include <sqlite3.h>' | g++ -E -x c++ - >/dev/null 2>&1; then
        missing+=(libsqlite3-dev)
    fi
    command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
    if [ "$want" != plain ]; then
        local have_gtest=no
        if command -v g++ >/dev/null 2>&1 &&
            echo '#include <gtest/gtest.h>' | g++ -std=c++17 -E -x c++ - >/dev/null 2>&1; then
            if compgen -G '/usr/lib/*/libgtest.*' >/dev/null || compgen -G '/usr/local/lib/libgtest.*' >/dev/null; then
                have_gtest=yes
            fi
        fi
        [ "$have_gtest" = yes ] || missing+=(libgtest-dev)
    fi
    if [ "$want" = ci ]; then
        command -v clang-format >/dev/null 2>&1 || missing+=(clang-format)
        if ! command -v clang++ >/dev/null 2>&1; then
            missing+=(clang)
        elif ! zanthor_have_fuzzer_runtime; then
            missing+=("$(zanthor_fuzzer_runtime_package)")
        fi
    fi
    echo "${missing[@]}"
}

zanthor_ensure_deps() {
    local want=plain
    case "${1:-}" in
        --tests) want=tests ;;
        --ci) want=ci ;;
        "") ;;
        *)
            echo "usage: tools/deps.sh [--tests|--ci]" >&2
            return 2
            ;;
    esac
    local missing
    missing=$(zanthor_missing_packages "$want")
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
    # clang's fuzzer runtime comes in a package of its own, named after
    # the clang just installed.
    missing=$(zanthor_missing_packages "$want")
    if [ -n "$missing" ] && [ "$want" = ci ] && [ "$missing" = "$(zanthor_fuzzer_runtime_package)" ]; then
        # shellcheck disable=SC2086
        apt-get install -y --no-install-recommends $missing || return 1
        missing=$(zanthor_missing_packages "$want")
    fi
    if [ -n "$missing" ]; then
        echo "Still missing after installation: $missing" >&2
        return 1
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    zanthor_ensure_deps "${1:-}"
fi
