# The shared part of the benchmark scripts, sourced by each after it has
# read its options and defined die(): list sizes, the build's tools and the
# folder the runs go to.

# The number of pieces of a size: NNk, NNM or digits; nothing otherwise.
pieces_of() {
  case "$1" in
    *[kK]) [[ "${1%?}" =~ ^[0-9]+$ ]] && echo $((${1%?} * 1000)) ;;
    *[mM]) [[ "${1%?}" =~ ^[0-9]+$ ]] && echo $((${1%?} * 1000000)) ;;
    *) [[ "$1" =~ ^[0-9]+$ ]] && echo "$1" ;;
  esac
}

# check_sizes ALLOWED SIZE...: dies on a size that is not a positive number
# of pieces; ALLOWED names the sizes in the message ("10k, 100k, 1M").
check_sizes() {
  local allowed=$1 s n
  shift
  for s in "$@"; do
    n=$(pieces_of "$s") || true
    [ -n "$n" ] && [ "$n" -gt 0 ] || die "size '$s' is not $allowed or a number"
  done
}

# Makes $build absolute and sets dbhost and addrgen from it; dies when the
# build tree or one of them is missing, or /usr/bin/time is.
find_build_tools() {
  local absolute
  absolute=$(cd "$build" 2>/dev/null && pwd) || die "no build tree at $build (cmake -S . -B build && cmake --build build -j \"\$(nproc)\")"
  build=$absolute
  dbhost="$build/dbhost"
  addrgen="$build/bench/addrgen/addrgen"
  [ -x "$dbhost" ] || die "no $dbhost: build it (cmake --build build -j \"\$(nproc)\")"
  [ -x "$addrgen" ] || die "no $addrgen: build it (cmake --build build -j \"\$(nproc)\" --target addrgen)"
  [ -x /usr/bin/time ] || die "/usr/bin/time is missing (scripts/setup.sh installs package time)"
}

# make_out_dir NAME: sets $out to an absolute folder: the one given, made if
# need be, or a new one under $TMPDIR removed on exit unless $keep is 1.
make_out_dir() {
  if [ -z "$out" ]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/dbhost-$1-bench-XXXXXX")
    [ "$keep" = 1 ] || trap 'rm -rf "$out"' EXIT
  else
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
  fi
}
