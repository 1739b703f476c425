# Shared by scripts/run and scripts/test: installs the Debian packages that
# are not there yet (needs root, or sudo), then nothing else.
# Usage: . scripts/deps.sh; install_missing pkg...
install_missing() {
    local missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "error: these packages are missing and I am not root: ${missing[*]}" >&2
            return 1
        fi
    fi
    # No service of these packages is started by installing them: the tests
    # start the daemons they need themselves, on loopback (`service NAME
    # start` starts the system's own). Where the system has no policy of its
    # own, one that refuses every start stands while apt-get runs.
    local policy=/usr/sbin/policy-rc.d made_policy="" status=0
    if [ ! -e "$policy" ] &&
        printf '#!/bin/sh\n# scripts/deps.sh is installing packages: start no service.\nexit 101\n' |
        $sudo tee "$policy" >/dev/null && $sudo chmod 755 "$policy"; then
        made_policy=1
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
        status=1
    [ -z "$made_policy" ] || $sudo rm -f "$policy"
    return $status
}

# What building the program needs.
BUILD_PACKAGES=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libjpeg62-turbo-dev libpng-dev libtiff-dev libwebp-dev libhwy-dev libxcb1-dev
                libxcb-shape0-dev
                fonts-liberation2 fonts-dejavu-core
                # the GIMP plug-in (left out of a build without it)
                libgimp2.0-dev)
# What building the .deb adds (dpkg-shlibdeps fills in its dependencies).
PACKAGE_PACKAGES=(dpkg-dev file)
# What the tests and benchmarks add; the install tests build the .deb,
# check it with lintian and validate the menu entry and the AppStream
# metainfo.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libjpeg-turbo-progs xvfb xauth openbox tint2 x11-utils
               xdotool imagemagick libx11-dev libxtst-dev libxext-dev bash-completion parallel
               # the batch recipes' test: an sshd and a one-node Slurm of its own
               openssh-server openssh-client rsync slurm-wlm munge
               # the tests' and benchmarks' own zlib streams (PNG, TIFF)
               zlib1g-dev
               # what checks the metadata of the files written
               libimage-exiftool-perl pngcheck libtiff-tools
               # GNOME's compositor, headless, with its XWayland and a session bus
               mutter xwayland dbus
               "${PACKAGE_PACKAGES[@]}" lintian desktop-file-utils appstream
               # the GIMP plug-in run in GIMP's batch mode
               gimp
               # the sanitizer build and the fuzz targets: clang with its
               # AddressSanitizer, UBSan and libFuzzer runtimes
               clang libclang-rt-14-dev)
