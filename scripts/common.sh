# shellcheck shell=bash
# What the scripts share. Sourcing it enters the top of the repository.

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit

as_root() {
    if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
    local package missing=()
    while read -r package; do
        if [[ $(dpkg-query --show -f '${db:Status-Status}' "$package" 2>&1) != installed ]]; then
            missing+=("$package")
        fi
    done < <(grep '^[a-z]' scripts/packages)

    if ((${#missing[@]} > 0)); then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get install -qq --no-install-recommends "${missing[@]}" </dev/null
    fi
}

# usage: build DIRECTORY TARGETS [CMAKE_OPTION...]
build() {
    local targets
    read -r -a targets <<<"$2"
    echo "Building in $1/"
    cmake -S . -B "$1" --log-level=WARNING "${@:3}" >/dev/null
    cmake --build "$1" --parallel "$(nproc)" --target "${targets[@]}" >/dev/null
}
