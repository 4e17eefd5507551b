#!/usr/bin/env bash
# How scripts/packages installs what is missing, as root, through sudo, and with neither:
# apt-get, sudo and id are stand-ins that record how they were called, so no package is
# installed and the test needs no root.
#
#   package_setup_test.sh SOURCE_FOLDER
set -uo pipefail
source_folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

case_number=0
# Each case's files are named by its number: a name holds blanks and colons, which PATH cannot.
next_case() {
  case_name=$1
  case_number=$((case_number + 1))
}

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# A folder of stand-in commands, with the real ones that the install block uses beside them.
# $1: the user id that id -u answers; $2: whether there is a sudo, and whether it works without
# a password (with-sudo, sudo-needs-password, without-sudo); $3: apt-get's exit code; $4: the
# groups that id -nG answers.
make_path() {
  local bin=$work/bin-$case_number calls=$work/calls-$case_number
  mkdir -p "$bin"
  for tool in bash dpkg-query grep basename mktemp cat rm env tr; do ln -sf "$(command -v "$tool")" "$bin/$tool"; done
  printf '#!/bin/bash\ncase $1 in -u) echo %s ;; -un) echo someone ;; -nG) echo "%s" ;; esac\n' "$1" "${4:-users}" \
    >"$bin/id"
  # apt-get as it talks to scripts: a simulation lists what it would install, an install with
  # a status descriptor reports there, and its own messages must stay out of sight.
  cat >"$bin/apt-get" <<STANDIN
#!/bin/bash
echo "apt-get \$*" >>"$calls"
echo "DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}" >>"$calls"
echo "Selecting previously unselected package \$*"
[[ " \$* " == *" -s "* ]] && echo "Inst pictrim-test-missing-package (1.0 Debian:12)"
if [[ \$* == *APT::Status-Fd=1* ]]; then
  echo "dlstatus:1:0:Retrieving file 1 of 1"
  echo "pmstatus:pictrim-test-missing-package:20:Installing pictrim-test-missing-package (amd64)"
  echo "pmstatus:pictrim-test-missing-package:90:Installed pictrim-test-missing-package (amd64)"
fi
exit $3
STANDIN
  if [[ $2 != without-sudo ]]; then
    # sudo -n true: whether sudo works without asking for a password.
    printf '#!/bin/bash\nif [[ $1 == -n ]]; then exit %s; fi\necho "sudo $*" >>"%s"\nexec "$@"\n' \
      "$([[ $2 == with-sudo ]] && echo 0 || echo 1)" "$calls" >"$bin/sudo"
  fi
  chmod +x "$bin"/*
  echo "$bin"
}

# Runs require_packages for an installed package and a missing one, in a script of its own that
# was started as scripts/test.
run_case() {
  local bin
  bin=$(make_path "$@")
  env -i PATH="$bin" HOME="$work" "$bin/bash" -c "
    set -euo pipefail
    source '$source_folder/scripts/packages'
    require_packages bash pictrim-test-missing-package
    echo 'went on'" scripts/test >"$work/out-$case_number" 2>&1
  status=$?
  output=$(cat "$work/out-$case_number")
  calls=$(cat "$work/calls-$case_number" 2>/dev/null || true)
}

install_line="apt-get -o APT::Status-Fd=1 install -y --no-install-recommends pictrim-test-missing-package"
root_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends pictrim-test-missing-package"

next_case "root: apt-get directly, quietly"
run_case 0 with-sudo 0
[[ $status -eq 0 ]] || fail "exit code $status: $output"
[[ $calls == *"apt-get update"* && $calls == *"$install_line"* ]] || fail "apt-get calls: $calls"
[[ $calls != *sudo* ]] || fail "sudo used as root: $calls"
[[ $calls == *"DEBIAN_FRONTEND=noninteractive"* ]] || fail "not noninteractive: $calls"
[[ $output != *Selecting* ]] || fail "apt's output shown: $output"
[[ $output == *"went on"* ]] || fail "the script stopped: $output"
[[ $output == *"Installing Debian packages: 1 of 1 done"* ]] || fail "no progress: $output"
[[ $(grep -c . <<<"$output") -le 5 ]] || fail "more than a line or two a stage: $output"

next_case "not root, with sudo: the frontend survives sudo"
run_case 1000 with-sudo 0 "someone sudo"
[[ $status -eq 0 ]] || fail "exit code $status: $output"
[[ $calls == *"sudo env DEBIAN_FRONTEND=noninteractive apt-get update"* ]] || fail "sudo calls: $calls"
[[ $calls == *"sudo env DEBIAN_FRONTEND=noninteractive $install_line"* ]] || fail "sudo calls: $calls"
[[ $calls != *"DEBIAN_FRONTEND="$'\n'* && $calls == *"DEBIAN_FRONTEND=noninteractive"* ]] || fail "frontend: $calls"
[[ $output != *Selecting* ]] || fail "apt's output shown: $output"

next_case "not root, no sudo: the line to run as root, and a stop"
run_case 1000 without-sudo 0
[[ $status -ne 0 ]] || fail "exit code 0"
[[ -z $calls ]] || fail "something was run: $calls"
[[ $output == *"$root_line"* ]] || fail "no root line: $output"
[[ $output == *"start scripts/test again"* ]] || fail "the command not named as typed: $output"
[[ $output != *"went on"* ]] || fail "the script went on: $output"

next_case "not root, sudo without rights: the root line, no password asked"
run_case 1000 sudo-needs-password 0 "someone users audio"
[[ $status -ne 0 ]] || fail "exit code 0"
[[ -z $calls ]] || fail "something was run through sudo: $calls"
[[ $output == *"may not use sudo"* && $output == *"$root_line"* ]] || fail "no root line: $output"
[[ $output == *"start scripts/test again"* ]] || fail "the command not named as typed: $output"

next_case "not root, in the sudo group: sudo asks for its password and installs"
run_case 1000 sudo-needs-password 0 "someone sudo"
[[ $status -eq 0 ]] || fail "exit code $status: $output"
[[ $calls == *"sudo env DEBIAN_FRONTEND=noninteractive $install_line"* ]] || fail "sudo calls: $calls"

next_case "not root, sudo without a password outside the sudo group: it installs"
run_case 1000 with-sudo 0 "someone users"
[[ $status -eq 0 ]] || fail "exit code $status: $output"
[[ $calls == *"sudo env DEBIAN_FRONTEND=noninteractive $install_line"* ]] || fail "sudo calls: $calls"

next_case "apt-get fails: its output is shown, and a stop"
run_case 0 with-sudo 100
[[ $status -ne 0 ]] || fail "exit code 0"
[[ $output == *Selecting* ]] || fail "apt's output hidden: $output"
[[ $output != *"went on"* ]] || fail "the script went on: $output"

next_case "nothing missing: nothing run"
bin=$(make_path 1000 without-sudo 0)
env -i PATH="$bin" "$bin/bash" -c "set -euo pipefail; source '$source_folder/scripts/packages'; require_packages bash" \
  >"$work/out" 2>&1 || fail "exit code $?: $(cat "$work/out")"
[[ ! -e $work/calls-$case_number ]] || fail "apt-get was run"
[[ ! -s $work/out ]] || fail "it printed: $(cat "$work/out")"

next_case "the lean set-up: the program's packages hold none that only the tests need"
(
  source "$source_folder/scripts/packages"
  for package in "${test_packages[@]}"; do
    [[ " ${program_packages[*]} " != *" $package "* ]] || { echo "$package in both lists"; exit 1; }
  done
  for package in libgtest-dev xvfb xdotool imagemagick desktop-file-utils; do
    [[ " ${test_packages[*]} " == *" $package "* ]] || { echo "$package not a test package"; exit 1; }
  done
  for package in libfltk1.3-dev libdevil-dev fontconfig fonts-liberation fonts-wqy-microhei; do
    [[ " ${program_packages[*]} " == *" $package "* ]] || { echo "$package not a program package"; exit 1; }
  done
) >"$work/lists" 2>&1 || fail "$(cat "$work/lists")"

((failures == 0)) && echo "all cases passed"
exit $((failures != 0))
