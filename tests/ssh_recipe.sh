#!/usr/bin/env bash
# The many-machine command of doc/running-at-scale.md, run through a real
# sshd on a loopback port that stands in for host1 and host2: the program
# is shipped to them as the document says, some blocks must be judged over
# ssh, and the output must be byte for byte that of a single run.
# Usage: ssh_recipe.sh PROGRAM GENERATOR [COUNT] [SEED]
#
# The server, its host key, the client's key pair and both sides' settings
# live in a scratch folder, and the server is stopped on every way out:
# nothing under /etc or ~/.ssh is read or written, and a system sshd, if
# any, is not used. The test fails, never skips, when sshd cannot start.
set -u
prog=$1
generate=$2
count=${3:-30000}
seed=${4:-1}
sshd=/usr/sbin/sshd # sshd re-executes itself, so only by absolute path

scratch=$(mktemp -d)
sshd_pid=
stop_sshd() {
  [ -n "$sshd_pid" ] || return 0
  kill "$sshd_pid" 2>/dev/null
  wait "$sshd_pid" 2>/dev/null
  sshd_pid=
}
trap 'stop_sshd; rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM HUP

# fail MESSAGE: says why, with what sshd and GNU parallel logged.
fail() {
  printf 'FAIL: %s\n' "$1"
  local log
  for log in "$scratch/sshd.log" "$scratch/sshd_stderr.txt" "$scratch/parallel_err.txt" "$scratch/joblog"; do
    [ -s "$log" ] && printf -- '--- %s\n%s\n' "${log##*/}" "$(cat "$log")"
  done
  exit 1
}

for tool in "$sshd" ssh ssh-keygen rsync parallel; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

# As root, sshd will not start without the empty folder its unprivileged
# half is shut in, which on Debian the system's service makes at boot;
# made here only when missing, and left for any later run. Run as anyone
# else, sshd logs in only that user and needs no such folder.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 0755 /run/sshd || fail "cannot make /run/sshd"
fi

user=$(id -un)
if ! ssh-keygen -q -t ed25519 -N '' -C loancheck-test-host -f "$scratch/host_key" ||
  ! ssh-keygen -q -t ed25519 -N '' -C loancheck-test-client -f "$scratch/client_key"; then
  fail "ssh-keygen could not make the keys"
fi
cp "$scratch/client_key.pub" "$scratch/authorized_keys"
printf 'loancheck-test %s\n' "$(cut -d' ' -f1,2 "$scratch/host_key.pub")" >"$scratch/known_hosts"

# write_sshd_config PORT: key logins for this user only, no terminal (so no
# login records), and nothing of the system's configuration.
#  - StrictModes: the scratch folder sits in the world-writable /tmp.
#  - MaxStartups: the command's 8 jobs per host, both hosts here, may all
#    log in at once; the default starts refusing at 10.
#  - SHLVL: bash sources the account's ~/.bashrc when sshd runs it, which
#    may be slow or print; a shell that is not the first one skips it.
#  - UsePAM no: the system's PAM stack is not ours to depend on; sshd then
#    refuses an account whose password is locked with "!", and says so in
#    its log.
write_sshd_config() {
  cat >"$scratch/sshd_config" <<EOF
ListenAddress 127.0.0.1:$1
HostKey $scratch/host_key
PidFile $scratch/sshd.pid
AuthorizedKeysFile $scratch/authorized_keys
AllowUsers $user
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitTTY no
PrintMotd no
PrintLastLog no
StrictModes no
MaxStartups 64
SetEnv SHLVL=1
LogLevel VERBOSE
EOF
}

# start_sshd PORT: 0 once sshd listens, 2 when the port is taken, 1 else.
start_sshd() {
  write_sshd_config "$1"
  : >"$scratch/sshd.log"
  "$sshd" -D -f "$scratch/sshd_config" -E "$scratch/sshd.log" 2>"$scratch/sshd_stderr.txt" </dev/null &
  sshd_pid=$!
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    grep -q '^Server listening on' "$scratch/sshd.log" && return 0
    if ! kill -0 "$sshd_pid" 2>/dev/null; then
      wait "$sshd_pid" 2>/dev/null
      sshd_pid=
      grep -q 'Address already in use' "$scratch/sshd.log" && return 2
      return 1
    fi
    sleep 0.05
  done
  return 1
}

# A port below Linux's ephemeral range, so rarely held by a client socket;
# another when it is taken, as by this test running in another tree.
for ((attempt = 0; ; attempt++)); do
  port=$((10000 + RANDOM % 20000))
  start_sshd "$port"
  case $? in
    0) break ;;
    2) [ "$attempt" -lt 20 ] || fail "sshd found no free port in 20 tries" ;;
    *) stop_sshd; fail "sshd did not start listening on 127.0.0.1:$port" ;;
  esac
done

# host1 and host2, the names in the document's command, both reach that sshd.
cat >"$scratch/ssh_config" <<EOF
Host host1 host2
  HostName 127.0.0.1
  Port $port
  User $user
  HostKeyAlias loancheck-test
  IdentityFile $scratch/client_key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $scratch/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
EOF
export PARALLEL_SSH="ssh -F $scratch/ssh_config"
# GNU parallel keeps what it learns of each host under PARALLEL_HOME
# (~/.parallel otherwise).
export PARALLEL_HOME=$scratch/parallel_home
mkdir "$PARALLEL_HOME"

mkdir "$scratch/work"
cp "$prog" "$scratch/work/loancheck"
"$generate" "$count" "$seed" >"$scratch/work/loans.txt"
"$prog" <"$scratch/work/loans.txt" >"$scratch/single.txt" || fail "single run: status $?"
lines=$(wc -l <"$scratch/single.txt")
[ "$lines" -eq "$count" ] || fail "single run gave $lines lines for $count records"

# The document's command with 150k blocks in place of 10M, so that a small
# file makes several blocks; --joblog only records which host judged each.
cd "$scratch/work" || fail "cannot enter $scratch/work"
parallel --pipe -k --block 150k --sshlogin 2/:,8/host1,8/host2 \
  --workdir . --basefile loancheck --cleanup --joblog "$scratch/joblog" \
  ./loancheck --lines <loans.txt >"$scratch/sharded.txt" 2>"$scratch/parallel_err.txt"
status=$?
[ "$status" -eq 0 ] || fail "parallel exited with status $status"

over_ssh=$(awk -F'\t' 'NR > 1 && $2 != ":"' "$scratch/joblog" | wc -l)
[ "$over_ssh" -ge 2 ] || fail "only $over_ssh blocks were judged over ssh"
if ! cmp -s "$scratch/single.txt" "$scratch/sharded.txt"; then
  fail "output over ssh differs from the single run: $(cmp "$scratch/single.txt" "$scratch/sharded.txt" 2>&1)
lines: single $lines, over ssh $(wc -l <"$scratch/sharded.txt") (generate_loans.sh $count $seed)"
fi
echo "recipe over ssh (port $port) matches the single run on $count records, $over_ssh blocks over ssh"
