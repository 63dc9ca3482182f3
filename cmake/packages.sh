# Installs the Debian packages a command needs when they are missing: with apt-get when running as
# root, otherwise it prints the exact apt-get line and stops. Sourced by run-watch.sh and
# all-tests.sh.

# Everything the host build (firmware on the simulated board, tools, tests) needs.
HOST_PACKAGES="cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libpng-dev libsqlite3-dev libcairo2-dev libfontconfig-dev libsdl2-dev libgif-dev libx11-dev jq"
# The live window's test: a virtual X server and synthetic mouse and key input.
WINDOW_TEST_PACKAGES="xvfb xdotool"
# Static checks of our own code.
LINT_PACKAGES="clang-tidy cppcheck clang-format"
# libFuzzer targets of the inputs from outside.
FUZZ_PACKAGES="clang libclang-rt-14-dev"
# The chip image and its Cortex-M4 cross-check.
TARGET_PACKAGES="gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm"

ensure_packages() {
    local missing=""
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $pkg"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing:$missing"
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
    else
        echo "missing Debian packages; install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
}
