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
# $1: the user id that id -u answers; $2: whether there is a sudo; $3: apt-get's exit code.
make_path() {
  local bin=$work/bin-$case_number
  mkdir -p "$bin"
  for tool in bash dpkg-query grep basename mktemp cat rm env; do ln -sf "$(command -v "$tool")" "$bin/$tool"; done
  printf '#!/bin/bash\necho %s\n' "$1" >"$bin/id"
  printf '#!/bin/bash\necho "apt-get $*" >>"%s"\necho "Selecting previously unselected package $*"\n' \
    "$work/calls-$case_number" >"$bin/apt-get"
  printf 'echo "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"%s"\nexit %s\n' "$work/calls-$case_number" "$3" >>"$bin/apt-get"
  if [[ $2 == with-sudo ]]; then
    printf '#!/bin/bash\necho "sudo $*" >>"%s"\nexec "$@"\n' "$work/calls-$case_number" >"$bin/sudo"
  fi
  chmod +x "$bin"/*
  echo "$bin"
}

# Runs require_packages for an installed package and a missing one, in a script of its own.
run_case() {
  local bin
  bin=$(make_path "$@")
  env -i PATH="$bin" HOME="$work" "$bin/bash" -c "
    set -euo pipefail
    source '$source_folder/scripts/packages'
    require_packages bash pictrim-test-missing-package
    echo 'went on'" >"$work/out-$case_number" 2>&1
  status=$?
  output=$(cat "$work/out-$case_number")
  calls=$(cat "$work/calls-$case_number" 2>/dev/null || true)
}

install_line="apt-get install -y --no-install-recommends pictrim-test-missing-package"

next_case "root: apt-get directly, quietly"
run_case 0 with-sudo 0
[[ $status -eq 0 ]] || fail "exit code $status: $output"
[[ $calls == *"apt-get update"* && $calls == *"$install_line"* ]] || fail "apt-get calls: $calls"
[[ $calls != *sudo* ]] || fail "sudo used as root: $calls"
[[ $calls == *"DEBIAN_FRONTEND=noninteractive"* ]] || fail "not noninteractive: $calls"
[[ $output != *Selecting* ]] || fail "apt's output shown: $output"
[[ $output == *"went on"* ]] || fail "the script stopped: $output"

next_case "not root, with sudo: the frontend survives sudo"
run_case 1000 with-sudo 0
[[ $status -eq 0 ]] || fail "exit code $status: $output"
[[ $calls == *"sudo env DEBIAN_FRONTEND=noninteractive apt-get update"* ]] || fail "sudo calls: $calls"
[[ $calls == *"sudo env DEBIAN_FRONTEND=noninteractive $install_line"* ]] || fail "sudo calls: $calls"
[[ $calls != *"DEBIAN_FRONTEND="$'\n'* && $calls == *"DEBIAN_FRONTEND=noninteractive"* ]] || fail "frontend: $calls"
[[ $output != *Selecting* ]] || fail "apt's output shown: $output"

next_case "not root, no sudo: the line to run as root, and a stop"
run_case 1000 without-sudo 0
[[ $status -ne 0 ]] || fail "exit code 0"
[[ -z $calls ]] || fail "something was run: $calls"
[[ $output == *"apt-get update && $install_line"* ]] || fail "no root line: $output"
[[ $output != *"went on"* ]] || fail "the script went on: $output"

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

((failures == 0)) && echo "all cases passed"
exit $((failures != 0))
