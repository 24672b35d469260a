#!/usr/bin/env bash
# Ostrel's developer entry point.
#   ./dev.sh demo   install what is missing, build both targets, pack examples/ and run the
#                   setup executable under Wine
#   ./dev.sh test   install what is missing, build both targets and the sanitizer build, run
#                   every test (native, sanitizers, Win32 under Wine, end to end) and check
#                   the formatting
#   ./dev.sh build  build both targets only (packages must be installed)
#   ./dev.sh bench  install what is missing, build, run every benchmark (bench/AREA/run.sh) in a
#                   private Wine session and print one table of ratios against the peers
#   ./dev.sh dist   install what is missing, build, and write the release archives into dist/
#                   (Windows zip, Linux tarball, SHA256SUMS), checked from a fresh folder
#   ./dev.sh fuzz [SECONDS]
#                   build the fuzz targets with clang and run each for SECONDS (default 60)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

# Debian 12 packages the build and the tests use; wine32 needs the i386 architecture.
PACKAGES=(cmake make g++ googletest libgtest-dev libbenchmark-dev python3 g++-mingw-w64-i686 openssl
          wine wine32:i386 xvfb xdotool imagemagick lhasa jlha-utils osslsigncode gzip
          libcli11-dev nlohmann-json3-dev hyperfine x11-utils nsis bc icoutils libdeflate-tools
          zstd xz-utils libz-mingw-w64-dev zlib1g-dev clang libclang-rt-14-dev clang-format
          groff-base)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
    local missing=()
    dpkg --print-foreign-architectures | grep -qx i386 || {
        as_root dpkg --add-architecture i386
        missing+=(update)
    }
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "== installing: ${missing[*]/update/}"
    as_root apt-get update -qq
    local wanted=("${missing[@]/update/}")
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        ${wanted[@]} >/dev/null
}

build() {
    local jobs
    jobs=$(nproc)
    cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
    cmake --build build/win32 -j "$jobs"
    cmake -S . -B build/native -DOSTREL_WIN32_BUILD="$ROOT/build/win32" >/dev/null
    cmake --build build/native -j "$jobs"
}

# The libFuzzer targets of tests/fuzz, built by clang with the code under test instrumented, each
# run for the given seconds; a finding fails the run and leaves its reproducer in build/fuzz.
fuzz() {
    local seconds=${1:-60}
    cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DOSTREL_FUZZ=ON >/dev/null
    cmake --build build/fuzz -j "$(nproc)" --target fuzz_press fuzz_bitmap fuzz_library_readers \
        fuzz_setup_reader
    echo "== fuzzing, $seconds seconds a target"
    bash tests/fuzz/run.sh "$seconds" build/fuzz
}

# One Wine prefix and one X display for the whole run, in temporary folders, stopped at exit.
# "own-display" starts a private Xvfb even when a display exists (the tests always do).
start_session() {
    SESSION_DIR=$(mktemp -d /tmp/ostrel-session.XXXXXX)
    XVFB_PID=
    trap stop_session EXIT
    if [ "${1:-}" = own-display ] || [ -z "${DISPLAY:-}" ]; then
        local number
        for number in $(seq 90 199); do
            [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] || break
        done
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=":$number"
        for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.05; done
    fi
    export WINEPREFIX="$SESSION_DIR/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        OSTREL_E2E_SESSION=1
    echo "== preparing a Wine prefix in $WINEPREFIX (display $DISPLAY)"
    wineboot -i >/dev/null 2>&1
}

stop_session() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$SESSION_DIR"
}

# Every tracked C++ file as the committed .clang-format lays it out.
check_format() {
    echo "== formatting (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1))"
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

run_tests() {
    local jobs
    jobs=$(nproc)
    cmake -S . -B build/asan -DOSTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build/asan -j "$jobs"
    start_session own-display
    echo "== native tests"
    ctest --test-dir build/native --output-on-failure -j "$jobs" -LE e2e
    echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE e2e
    fuzz 20
    echo "== Win32 tests under Wine"
    ctest --test-dir build/win32 --output-on-failure -j 4
    echo "== end-to-end scenarios under Wine"
    ctest --test-dir build/native --output-on-failure -j 4 -L e2e
    check_format
    echo "== all tests passed"
}

# Every benchmark in one Wine session; the table goes to the terminal and into bench/README.md.
run_benchmarks() {
    start_session own-display
    export BENCH_WORK=${BENCH_WORK:-/tmp/ostrel-bench} BENCH_TABLE="$SESSION_DIR/table.tsv"
    : > "$BENCH_TABLE"
    local area
    for area in size decode decode-in-process wine-decode extract compress setup; do
        echo "== bench/$area"
        bash "bench/$area/run.sh"
    done
    python3 bench/table.py "$BENCH_TABLE" bench/README.md
}

# Release archives in dist/: the Windows zip (ostrel-pack.exe, ostrel.exe, the README and the
# manual as text) and the Linux tarball (bin/, share/ostrel/, share/man/), every time stamp the
# last commit's, so that the same commit gives the same bytes; then SHA256SUMS, and a check that
# each archive, unpacked into a fresh folder, builds and tests a setup.
dist() {
    local version epoch stage windows linux
    version=$(sed -n 's/^project(ostrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    epoch=$(git log -1 --format=%ct)
    stage=$(mktemp -d /tmp/ostrel-dist.XXXXXX)
    windows="ostrel-$version-windows"
    linux="ostrel-$version-linux-x86_64"
    mkdir -p dist "$stage/$windows" "$stage/$linux"

    cp build/win32/ostrel-pack.exe build/win32/ostrel.exe "$stage/$windows/"
    # Text files with CR LF, as Notepad and the console show them.
    sed 's/$/\r/' README.md > "$stage/$windows/README.txt"
    TZ=UTC SOURCE_DATE_EPOCH=$epoch groff -man -Tascii -P-c -P-b -P-u pack/ostrel-pack.1 |
        sed 's/$/\r/' > "$stage/$windows/ostrel-pack.txt"
    python3 - "$stage/$windows" "dist/$windows.zip" "$epoch" <<'PYTHON'
import os, sys, time, zipfile
folder, archive, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(epoch)[:6]
top = os.path.basename(folder)
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as out:
    for name in sorted(os.listdir(folder)):
        entry = zipfile.ZipInfo(f"{top}/{name}", stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 0  # MS-DOS attributes: what Windows' own unzip expects
        entry.external_attr = 0x20  # archive bit
        with open(os.path.join(folder, name), "rb") as data:
            out.writestr(entry, data.read())
PYTHON

    DESTDIR="$stage/install" cmake --install build/native --prefix /usr >/dev/null
    cp -r "$stage/install/usr/." "$stage/$linux/"
    tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
        --mode='u+rwX,go+rX,go-w' -C "$stage" -cf - "$linux" | gzip -9 -n > "dist/$linux.tar.gz"
    (cd dist && sha256sum "$windows.zip" "$linux.tar.gz" > SHA256SUMS)

    dist_check "$stage" "$windows" "$linux"
    rm -rf "$stage"
    cat dist/SHA256SUMS
}

# Unpacks both archives into a fresh folder, away from the build tree, and builds, tests and
# extracts a small setup with each packer: natively, and under Wine.
dist_check() {
    local stage=$1 windows=$2 linux=$3 fresh
    fresh="$stage/fresh"
    mkdir -p "$fresh/input"
    (cd "$fresh" && python3 -m zipfile -e "$ROOT/dist/$windows.zip" . &&
        tar -xzf "$ROOT/dist/$linux.tar.gz")
    printf 'MZ engine\n' > "$fresh/input/w32.exe"
    printf 'readme\n' > "$fresh/input/readme.txt"
    (
        cd "$fresh"
        env -u OSTREL_LOADER "$linux/bin/ostrel-pack" create -q -o linux.exe --mtime 2024-05-06T07:08:09 \
            input/w32.exe input/readme.txt
        "$linux/bin/ostrel-pack" test -q linux.exe
        start_session
        env -u OSTREL_LOADER wine "$windows/ostrel-pack.exe" create -q -o windows.exe \
            --mtime 2024-05-06T07:08:09 'input\w32.exe' 'input\readme.txt'
        wine "$windows/ostrel-pack.exe" test -q windows.exe
        cmp linux.exe windows.exe
    )
    echo "== both archives work from a fresh folder, and their packers write the same setup"
}

demo() {
    start_session
    bash examples/run-demo.sh
}

case "${1:-}" in
demo) install_packages; build; demo ;;
test) install_packages; build; run_tests ;;
build) build ;;
bench) install_packages; build; run_benchmarks ;;
dist) install_packages; build; dist ;;
fuzz) install_packages; fuzz "${2:-60}" ;;
*) sed -n '2,14p' "$0"; exit 2 ;;
esac
