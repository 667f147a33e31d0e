#!/usr/bin/env bash
# Installs the Debian 12 packages Kestrova! needs to build, run and test.
# Runs apt-get as root, through sudo when started as another user.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    # the ring sound: decoded by libsndfile, played through PulseAudio, bells by libcanberra
    libsndfile1-dev libpulse-dev libcanberra-dev libcanberra-pulse sound-theme-freedesktop
    # the sound server the sound tests start, and its recorder
    pulseaudio pulseaudio-utils
    libsodium-dev
    # fuzzing (libFuzzer comes with clang's runtime)
    clang libclang-rt-14-dev
    # the real talk peers the interop tests run against
    talk talkd tmux inetutils-talk
    # the real FTP and HTTP servers the Web Dial tests upload to and fetch from
    python3 python3-pyftpdlib
    # a web server with name-based virtual hosts for the address page fetch
    nginx
    # ip: the hostile-peer tests give their own network namespace its addresses
    iproute2
    # capability tool for binding the talk ports without root
    libcap2-bin
    # Qt's Wayland platform plugin, so that Wayland sessions run natively
    qt6-wayland
    # dpkg-shlibdeps: the dependency list of the Debian package (cpack -G DEB)
    dpkg-dev
    # file: cpack's DEB generator tells binaries apart with it
    file
    # desktop-file-validate: the install test checks the desktop entry with it
    desktop-file-utils
    # an X server without a screen, for the tests of the window shown without a tray
    xvfb
    # a small tray host (notification area) for the same tests
    trayer
    # the tray's coming and going is followed through XFixes selection events, not by polling
    libxcb-xfixes0-dev
    # a session bus of the tests' own, where the StatusNotifierWatcher name comes and goes
    # (the screen-reader test's bus too); the mesh benchmark answers the real programs'
    # ringing dialogs with xdotool, as a user would
    # a headless Wayland compositor, for the test of the program on Wayland
    weston
    # the accessibility bus and a real AT-SPI client, for the screen-reader test
    at-spi2-core dbus-daemon python3-pyatspi
    # Qt's platform headers: a test switches accessibility on as the AT-SPI bridge does
    qt6-base-private-dev
    # an input method framework, its Python bindings for the test's engine, and a tool that
    # gives a window the X input focus where no window manager runs
    ibus gir1.2-ibus-1.0 xdotool
)

if [ "${KESTROVA_SKIP_APT:-0}" = 1 ]; then
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The tests start nginx themselves; the packaged site, started on install, would hold port 80,
# which the fetch tests use.
if [[ " ${missing[*]} " == *" nginx "* ]] && command -v systemctl >/dev/null &&
    systemctl is-active --quiet nginx 2>/dev/null; then
    "${as_root[@]}" systemctl disable --now nginx
fi
