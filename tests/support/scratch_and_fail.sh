# Sourced by the test scripts that stop at their first failure: a scratch
# directory of their own in $scratch, so that runs from several build
# trees at once do not collide, removed on exit; and fail MESSAGE
# [DETAIL], which prints both and exits with status 1.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  printf 'FAIL: %s\n' "$1"
  [ -n "${2-}" ] && printf '%s\n' "$2"
  exit 1
}
