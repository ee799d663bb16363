# Sourced by the install scripts: install_missing NAME PACKAGE... installs
# the packages with apt-get, saying which, or says that nothing is missing.
install_missing() {
  local name=$1
  shift
  if [ "$#" -eq 0 ]; then
    echo "$name: nothing missing"
    return 0
  fi
  echo "$name: installing $*"
  local -a sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}
