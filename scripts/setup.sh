# Shared set-up for ./run-demo and ./run-tests: installs the Debian packages listed in
# packages.txt that are missing (and only those), then configures and builds a preset.
# Sourced, not run.

KEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kel_missing_packages() {
    local package
    grep -v -e '^#' -e '^[[:space:]]*$' "$KEL_ROOT/packages.txt" | while read -r package; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$package"
    done
}

kel_install_packages() {
    local missing
    missing=$(kel_missing_packages)
    [ -z "$missing" ] && return 0
    echo "Installing Debian packages:" $missing
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

kel_build() {
    local preset=$1
    (cd "$KEL_ROOT" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset")
}
