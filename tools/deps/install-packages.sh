#!/usr/bin/env bash
# Installs the Debian packages listed in the given package lists that are not installed yet.
# A name like libudev-dev:arm64 asks for another architecture, which dpkg is told of first.
# As root it runs apt-get; otherwise it names the missing packages, prints the one command
# that installs them, and fails.
set -euo pipefail

wanted=$(cat "$@" | sed 's/#.*//' | tr -s ' \t\n' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

# wine64 recommends wine32, and apt satisfies that with any architecture dpkg knows: with armhf
# or arm64 added, /usr/bin/wine would start an ARM program this machine cannot run. Only the
# host's own 32-bit architecture can stand there; any other wine32 is refused, and one an
# earlier install left is removed.
host_architecture=$(dpkg --print-architecture)
runnable_wine32=$([ "$host_architecture" = amd64 ] && echo i386 || echo "$host_architecture")
refused=()
if printf '%s\n' $wanted | grep -qxE 'wine|wine64'; then
    for arch in $(dpkg --print-foreign-architectures; printf '%s\n' $wanted | sed -n 's/^[^:]*:\(.*\)$/\1/p'); do
        [ "$arch" = "$runnable_wine32" ] || refused+=("wine32:$arch-")
    done
    mapfile -t refused < <(printf '%s\n' "${refused[@]}" | sort -u | sed '/^$/d')
fi
stray_wine32=()
for pkg in "${refused[@]}"; do
    if dpkg-query -W -f='${Status}' "${pkg%-}" 2>/dev/null | grep -q 'install ok installed'; then
        stray_wine32+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && [ ${#stray_wine32[@]} -eq 0 ] && exit 0

# The architectures of the missing packages that dpkg does not know yet.
known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
new_architectures=()
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    case $known in
        *" $arch "*) ;;
        *) new_architectures+=("$arch") ;;
    esac
done

if [ "$(id -u)" -ne 0 ]; then
    command=
    for arch in "${new_architectures[@]}"; do
        command+="sudo dpkg --add-architecture $arch && "
    done
    [ ${#new_architectures[@]} -eq 0 ] || command+="sudo apt-get update && "
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  ${command}sudo apt-get install -y ${missing[*]} ${refused[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
for arch in "${new_architectures[@]}"; do
    echo "Adding the architecture $arch"
    dpkg --add-architecture "$arch"
done
echo "Installing: ${missing[*]}"
apt-get update -q
apt-get install -y -q "${missing[@]}" "${refused[@]}"
