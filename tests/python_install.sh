#!/usr/bin/env bash
# Installs the package from the source tree as a Python user does, offline:
# pip install --no-build-isolation into a scratch venv that sees the
# system's setuptools, pybind11 and NumPy. Then, from outside the tree, the
# installed package gives the program's verdicts, names the project's
# version and carries every file of python/loancheck/ (py.typed and the
# stubs among them); pip wheel makes a wheel of the same; cmake --install
# of the build tree puts the package where the interpreter looks under the
# tree's prefix; and the source tree is left as it was.
# Usage: python_install.sh SOURCE BUILD PYTHON PROGRAM VERSION
set -u
source=$1 build=$2 python=$3 program=$4 version=$5
"$python" -c 'import ensurepip, setuptools, wheel' 2>/dev/null ||
  { echo "python3-venv, python3-setuptools or python3-wheel is not installed: skipped"; exit 77; }

. "$(dirname "$0")/support/scratch_and_fail.sh"

# What git sees of the tree, and whether setuptools' default working
# folder is there, before and after.
tree_state() {
  git -C "$source" status --porcelain --untracked-files=all 2>/dev/null
  [ -e "$source/build/python" ] && echo "build/python exists"
}
before=$(tree_state)

venv=$scratch/venv/bin/python
log=$("$python" -m venv --system-site-packages "$scratch/venv" 2>&1) || fail "python -m venv failed" "$log"
# No index: everything comes from the system; setuptools' working files go
# to the scratch folder; the build shares the machine.
export LOANCHECK_PYTHON_BUILD_DIR=$scratch/work PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8}
log=$(cd "$source" && "$venv" -m pip install --no-build-isolation --no-index . 2>&1) ||
  fail "pip install --no-build-isolation . failed" "$log"

# From the scratch folder, with no PYTHONPATH, cwd or user site in the way.
input='117 10 1 12\n118 10 1 12\n250000 1600 30 6.5\n19657 471 5 15.35\n1965700 47100 5 15.35\n'
input+='2147483647 2147483647 100 99.9\n50000 1398101500 1 33554433\n1 0 1 0\n0 5 1 1\n'
expected=$(printf '%b' "$input" | "$program") || fail "the program failed on the records"
actual=$(cd "$scratch" && printf '%b' "$input" | "$venv" -I -c '
import pathlib, sys
import loancheck
print(pathlib.Path(loancheck.__file__).parent)
print(loancheck.__version__)
verdicts = loancheck.judge(*loancheck.parse(sys.stdin.buffer.read()))
print("\n".join("YES" if yes else "NO" for yes in verdicts))' 2>&1) ||
  fail "the installed package does not import or judge" "$actual"
{ read -r package && read -r said; } <<<"$actual"
[[ $package == "$scratch/venv/"* ]] || fail "loancheck imported from $package, not the venv"
[ "$said" = "$version" ] || fail "the installed package says version $said, not $version"
[ "$(tail -n +3 <<<"$actual")" = "$expected" ] ||
  fail "the installed package's verdicts are not the program's" "$(printf -- '--- expected\n%s\n--- actual\n%s' "$expected" "$actual")"
for file in "$source"/python/loancheck/*; do
  [ -f "$package/${file##*/}" ] || fail "${file##*/} was not installed" "$(ls "$package")"
done
compgen -G "$package/_loancheck.cpython-*.so" >/dev/null || fail "the extension was not installed" "$(ls "$package")"

# A wheel of the same files, named for this version.
log=$(cd "$source" && "$venv" -m pip wheel --no-build-isolation --no-index --no-deps -w "$scratch/wheels" . 2>&1) ||
  fail "pip wheel failed" "$log"
wheels=("$scratch"/wheels/loancheck-"$version"-*.whl)
[ -f "${wheels[0]}" ] || fail "no wheel loancheck-$version-*.whl" "$(ls "$scratch/wheels")"
missing=$("$venv" -I - "${wheels[0]}" "$source"/python/loancheck/* <<'EOF'
import pathlib, sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
wanted = ["loancheck/" + pathlib.Path(file).name for file in sys.argv[2:]]
print(" ".join(name for name in wanted if name not in names))
if not any(name.startswith("loancheck/_loancheck.cpython-") for name in names):
    print("the extension")
EOF
) || fail "the wheel does not open" "$missing"
[ -z "$missing" ] || fail "the wheel lacks $missing"

# cmake --install into a scratch root: the package lands in the directory
# the interpreter's sysconfig names under the prefix, which is one of its
# site directories where it has any there (/usr/local for Debian's
# python3), and imports from there.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
log=$(DESTDIR=$scratch/root cmake --install "$build" --component python 2>&1) ||
  fail "cmake --install --component python failed" "$log"
installed=$(sed -n "s|^-- Installing: $scratch/root\\(.*\\)/loancheck/__init__\\.py\$|\\1|p" <<<"$log")
[ -n "$installed" ] || fail "cmake --install did not install __init__.py" "$log"
searched=$("$python" -I -c 'import site, sys
print("\n".join(path for path in site.getsitepackages() if path.startswith(sys.argv[1].rstrip("/") + "/")))' "$prefix")
[ -z "$searched" ] || grep -qxF "$installed" <<<"$searched" ||
  fail "cmake --install put the package in $installed, where $python does not look" "$searched"
actual=$(cd "$scratch" && printf '%b' "$input" | PYTHONPATH=$scratch/root$installed "$python" -c '
import sys, loancheck
verdicts = loancheck.judge(*loancheck.parse(sys.stdin.buffer.read()))
print("\n".join("YES" if yes else "NO" for yes in verdicts))' 2>&1)
[ "$actual" = "$expected" ] || fail "the package installed by cmake --install" "$actual"

after=$(tree_state)
[ "$after" = "$before" ] ||
  fail "installing changed the source tree" "$(diff <(echo "$before") <(echo "$after"))"
echo "pip installed loancheck $version into a venv, with the program's verdicts, and made its wheel;"
echo "cmake --install put it in $installed"
