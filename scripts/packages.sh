# The Debian packages of the two commands in the README, and the one way they
# are installed. Sourced by setup.sh and check.sh, with progress.sh.

# Building and running the program: the compiler, CMake and Qt's development
# packages, which bring the libraries and plugins it runs with.
# `file` is what CPack's Debian package generator looks at the program with.
build_packages=(build-essential cmake qt6-base-dev file)
# The X C binding: a paste asks the clipboard's owner for its size and its
# formats on an X connection of the program's own (found by pkg-config).
build_packages+=(libxcb1-dev pkgconf)

# Everything the tests, benchmarks, fuzz targets and package checks use.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev
    xvfb xauth x11-utils x11-xkb-utils xdotool xclip xsel imagemagick fonts-dejavu-core
    at-spi2-core python3-pyatspi dbus dbus-x11
    # the Orca screen reader, driven by a test under Xvfb
    orca
    desktop-file-utils appstream lintian man-db
    dpkg-dev file debootstrap debian-archive-keyring
    # the source package's build
    debhelper
    util-linux mount time acl attr
    # Failing syncs injected into a save.
    strace
    # the desktop: GTK's platform theme, Wayland under weston, Qt's translations
    qt6-gtk-platformtheme weston qt6-wayland wl-clipboard qt6-translations-l10n
    # a GTK drag source, as file managers drag files
    python3-gi gir1.2-gtk-3.0
    # an input method: ibus with an m17n engine
    ibus ibus-m17n m17n-db
)

# install_missing PACKAGE...: installs those not installed yet, as root, with
# sudo where the user may use it, or stops with the one command to run.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0

    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null &&
            { sudo -n true 2>/dev/null || id -nG | grep -qwE 'sudo|admin|wheel'; }; then
            as_root=(sudo)
        else
            echo "scripts/${0##*/}: missing packages; install them as root with:" \
                "su -c 'apt-get install --no-install-recommends ${missing[*]}'" >&2
            exit 1
        fi
    fi
    step "Installing ${#missing[@]} packages"
    echo "    ${missing[*]}"
    local log
    log=$(mktemp)
    # apt's own account of each package is shown as it goes.
    if ! { "${as_root[@]}" apt-get update &&
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y --no-install-recommends "${missing[@]}"; } 2>&1 | follow "$log" '.'; then
        rm -f "$log"
        echo "scripts/${0##*/}: installing the packages failed" >&2
        exit 1
    fi
    rm -f "$log"
    step_done
}
