#!/usr/bin/env bash
# scripts/install into a program folder of the test's own, from a build of the test's own: the
# program and a demo project land there, a second install keeps the user's projects as they
# are, and deleting the build leaves a program that still starts, with its projects. The
# set-up builds the program alone, saying so on one line, and nothing when nothing is to be
# built. The desktop gets a valid menu entry and the icon files, and the entry's window class
# is the running program's. And scripts/run starts the installed program from its folder.
#
#   program_folder_test.sh SOURCE_FOLDER
set -uo pipefail
source_folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A copy of the sources with a build of its own, which the test may delete, made by the set-up
# that scripts/run uses (every package it needs is installed where the tests run).
sources=$work/sources
mkdir -p "$sources"
tar -C "$source_folder" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$sources" -xf -
if ! env -u XDG_DATA_HOME HOME="$work/first" CMAKE_BUILD_PARALLEL_LEVEL=4 "$sources/scripts/install" \
       >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "FAIL: the set-up and build of the copy failed" >&2
  exit 1
fi
[[ $(grep -c "^Building into build/" "$work/build.log") -eq 2 && $(grep -c "" "$work/build.log") -le 5 ]] ||
  fail "not one line of progress as it builds: $(cat "$work/build.log")"
[[ -x $sources/build/pictrim && -x $sources/build/make_icon_files ]] || fail "the program was not built"
[[ ! -e $sources/build/tests && ! -e $sources/build/bench ]] || fail "the set-up for the program built the tests"
env -u XDG_DATA_HOME HOME="$work/first" CMAKE_BUILD_PARALLEL_LEVEL=4 "$sources/scripts/install" >"$work/again.log" 2>&1 ||
  fail "install again failed"
[[ $(cat "$work/again.log") != *Building* ]] || fail "\"Building\" with nothing to build: $(cat "$work/again.log")"

install_into() {
  env -u XDG_DATA_HOME HOME="$work/home" ${1:+PICTRIM_FOLDER="$1"} "$sources/scripts/install" --built \
    >"$work/install.log" 2>&1 || fail "install into ${1:-the default folder} failed: $(cat "$work/install.log")"
}

folder=$work/programs/Pictrim
install_into "$folder"
[[ -x $folder/pictrim && ! -L $folder/pictrim ]] || fail "no program file in $folder"
[[ -f $folder/ProjectFiles/DemoSite/index.html ]] || fail "no demo project in a new program folder"

# The user's work: a project of his own, and the demo project changed.
mkdir -p "$folder/ProjectFiles/Shop/images"
printf '<img src="images/logo.bmp">\n' >"$folder/ProjectFiles/Shop/index.html"
rm "$folder/ProjectFiles/DemoSite/about.html"
printf 'edited\n' >"$folder/ProjectFiles/DemoSite/index.html"
before=$(cd "$folder/ProjectFiles" && find . -printf '%p %s %T@\n' | sort)

install_into "$folder"
after=$(cd "$folder/ProjectFiles" && find . -printf '%p %s %T@\n' | sort)
[[ $before == "$after" ]] || fail "a second install changed ProjectFiles: $(diff <(echo "$before") <(echo "$after"))"

# An empty ProjectFiles is the user's too: no demo project goes into it.
empty=$work/programs/Empty
mkdir -p "$empty/ProjectFiles"
install_into "$empty"
[[ -z $(ls -A "$empty/ProjectFiles") ]] || fail "the demo project went into an existing ProjectFiles"

# Without PICTRIM_FOLDER the program folder is ~/Pictrim.
install_into ""
[[ -x $work/home/Pictrim/pictrim && -d $work/home/Pictrim/ProjectFiles/DemoSite ]] || fail "nothing in ~/Pictrim"

# The menu entry and the icons, in ~/.local/share.
entry=$work/home/.local/share/applications/pictrim.desktop
[[ -f $entry ]] || fail "no desktop entry"
validation=$(desktop-file-validate "$entry" 2>&1) || fail "the desktop entry is not valid: $validation"
[[ -z $validation ]] || fail "desktop-file-validate finds fault: $validation"
grep -qx "Exec=\"$work/home/Pictrim/pictrim\"" "$entry" || fail "Exec does not start the program: $(cat "$entry")"
grep -qx "Path=$work/home/Pictrim" "$entry" || fail "the entry does not start it in its folder: $(cat "$entry")"
grep -qx "Icon=pictrim" "$entry" || fail "no icon named"
for side in 32 64 128 256; do
  icon=$work/home/.local/share/icons/hicolor/${side}x${side}/apps/pictrim.png
  [[ $(identify -format '%w %h' "$icon" 2>/dev/null) == "$side $side" ]] || fail "no $side x $side icon"
done
# The entry's StartupWMClass is the class of the window that the program shows. The server
# must not reset when its last client goes: each xdotool below is one, and a program that
# connects while the server resets cannot open its display.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
shown_class=$(xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -noreset" bash -c '
  "$1" & program=$!
  for _ in $(seq 100); do
    window=$(xdotool search --name "^Pictrim V 1.00" 2>/dev/null | head -n 1) && [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n ${window:-} ]] && xprop -id "$window" WM_CLASS
  kill "$program"' _ "$work/home/Pictrim/pictrim" 2>&1)
[[ $shown_class == "WM_CLASS(STRING) = \"pictrim\", \"$wm_class\"" && $wm_class == Pictrim ]] ||
  fail "the entry's class \"$wm_class\" is not the window's: $shown_class"

# A program folder inside the build would go with the next clean: refused, nothing installed.
if env HOME="$work/home" PICTRIM_FOLDER="$sources/build/Pictrim" "$sources/scripts/install" --built >/dev/null 2>&1; then
  fail "a program folder inside the build was accepted"
fi
[[ ! -e $sources/build/Pictrim/pictrim ]] || fail "the program was installed inside the build"

# scripts/run starts the program from its folder (which, without a display, says so and ends).
message=$(env -u DISPLAY HOME="$work/home" PICTRIM_FOLDER="$folder" "$sources/scripts/run" --built 2>&1)
[[ $message == *"cannot open the main window"* ]] || fail "scripts/run did not start the program: $message"

# A clean of the build leaves the program, which still starts (and, without a display, says so).
rm -rf "$sources/build"
[[ $(cd "$folder/ProjectFiles" && find . -printf '%p %s %T@\n' | sort) == "$before" ]] ||
  fail "deleting the build changed ProjectFiles"
message=$(cd "$work" && env -u DISPLAY "$folder/pictrim" 2>&1)
[[ $message == *"cannot open the main window"* ]] || fail "the installed program does not start without the build: $message"

((failures == 0)) && echo "all checks passed"
exit $((failures != 0))
