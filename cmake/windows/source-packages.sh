# Shared by the scripts that build the Windows cross dependencies (sourced, not run): Debian's
# source packages through a private apt set-up, and a cache of finished prefixes outside the
# checkout, keyed by what a prefix is built from, so a clean checkout reuses it.

cache_root="${RAVLET_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ravlet/windows-deps}"
windows_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolchain="$windows_dir/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32

log() { printf '[windows-deps] %s\n' "$*" >&2; }

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# Debian's source package of the binary package's own version, so the two never drift apart.
source_version() { installed_version "$1" | sed 's/+b[0-9]*$//'; }

# Source packages come through a private apt set-up: its own deb-src list and package lists, so
# the machine's apt configuration is left as it is.
apt_private() {
  apt-get -o Dir::Etc::sourcelist="$apt_dir/sources.list" -o Dir::Etc::sourceparts=/dev/null \
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" \
    -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" "$@"
}

setup_private_apt() {
  apt_dir="$work/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # The machine's own Debian mirrors and suites (security updates included), as source lines.
  {
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      awk '/^URIs:/ {uri = $2} /^Suites:/ {for (i = 2; i <= NF; i++) print "deb-src " uri " " $i " main"}' \
        /etc/apt/sources.list.d/debian.sources
    fi
    if [ -f /etc/apt/sources.list ]; then
      awk '$1 == "deb" && $2 !~ /^\[/ {print "deb-src " $2 " " $3 " main"}' /etc/apt/sources.list
    fi
  } | sort -u > "$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    printf 'deb-src http://deb.debian.org/debian bookworm main\ndeb-src http://deb.debian.org/debian-security bookworm-security main\n' \
      > "$apt_dir/sources.list"
  fi
  log "fetching source package lists (private apt set-up)"
  apt_private update -qq >&2
}

fetch_source() {
  local package="$1" version="$2"
  log "fetching Debian source package $package $version"
  (cd "$work" && apt_private source -qq "$package=$version" >&2)
}

# cached_prefix NAME VERSIONS BUILD_FUNCTION: prints the cached prefix of NAME for VERSIONS (and
# the scripts that build it), building it first with BUILD_FUNCTION when it is missing. The
# function fills "$stage" and may use "$work" for anything else; both are removed afterwards.
cached_prefix() {
  local name="$1" versions="$2" build="$3"
  local script_hash key prefix
  script_hash="$(cat "$0" "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-16)"
  key="$(printf '%s %s' "$versions" "$script_hash" | sha256sum | cut -c1-16)"
  prefix="$cache_root/$name-$key"
  if [ ! -f "$prefix/.complete" ]; then
    log "$name: building into $prefix ($versions)"
    mkdir -p "$cache_root"
    work="$(mktemp -d "$cache_root/.work.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    stage="$work/prefix"
    mkdir -p "$stage"
    "$build"
    printf '%s\n' "$versions" > "$stage/.versions"
    touch "$stage/.complete"
    rm -rf "$prefix"
    mv "$stage" "$prefix"
    rm -rf "$work"
    trap - EXIT
    log "$name: done"
  fi
  printf '%s\n' "$prefix"
}
