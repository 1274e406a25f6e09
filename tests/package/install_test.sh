#!/usr/bin/env bash
# The Debian package on this machine, as the person who sets the program up meets it:
# installed with apt-get, the shared table folder and its group in place, the program started
# from its installed path under a virtual screen by a storekeeper of the group, the tables of
# one storekeeper written by another and refused to someone outside the group, the package
# removed with the tables kept, and installed again without overwriting them.
#
#   bash tests/package/install_test.sh [PACKAGE.deb] [BUILD_DIR]
#
# Needs root (it installs a package, adds users and a group) and a machine without the
# program installed; otherwise it says why and skips (exit status 0). Everything it adds is
# taken away again at its end. PACKAGE defaults to build-package/package/sklad-gp_*.deb,
# BUILD_DIR (for the engine's tools that stand in for the program's writes) to build/.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
deb=${1:-$(ls "$top"/build-package/package/sklad-gp_*.deb 2>/dev/null | head -n1)}
build=${2:-$top/build}
folder=/opt/sklad-gp
group=sklad-gp
users=(skgp-test-a skgp-test-b skgp-test-out)

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the package test installs a package and adds users: it needs root."
  exit 0
fi
if dpkg-query -W -f='${Status}' sklad-gp 2>/dev/null | grep -q installed || [ -e "$folder" ]; then
  echo "SKIPPED: the program is already installed here ($folder); the test leaves it alone."
  exit 0
fi
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "FAILED: no package to test; make it with: bash tools/setup.sh package" >&2
  exit 1
fi
deb=$(readlink -f "$deb")

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
as() {  # as USER COMMAND...: runs with the umask the launcher gives
  local user=$1
  shift
  runuser -u "$user" -- sh -c 'umask 002; exec "$@"' sh "$@"
}

work=$(mktemp -d /tmp/sklad-gp-package-XXXXXX)
chmod 755 "$work"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq sklad-gp >/dev/null 2>&1
  for user in "${users[@]}"; do userdel "$user" >/dev/null 2>&1; done
  groupdel "$group" >/dev/null 2>&1
  rm -rf "$folder" "$work"
}
trap cleanup EXIT

# --- Installation ---------------------------------------------------------------------------
check "apt-get installs the package" \
  env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
check "the package is installed" sh -c "dpkg-query -W -f='\${Status}' sklad-gp | grep -q 'install ok installed'"
check "the storekeepers' group exists" getent group "$group"
check "the table folder belongs to the group, group-writable, set-group-id and sticky" \
  test "$(stat -c '%a %U %G' "$folder")" = "3775 root $group"
check "the program file is root's and not writable by the group" \
  test "$(stat -c '%a %U' "$folder/Project1")" = "755 root"
for table in KACZCH.DBF ARA.DBF; do
  check "demo table $table copied into the folder for the group" \
    test "$(stat -c '%G' "$folder/$table")" = "$group" -a -r "$folder/$table"
  check "demo table $table equals the shipped one" cmp -s "$folder/demo/$table" "$folder/$table"
done
check "the launcher is on the PATH" test -x /usr/bin/sklad-gp
check "the menu entry is installed and valid" \
  desktop-file-validate /usr/share/applications/ru.skladgp.Warehouse.desktop
check "the metainfo is installed" test -f /usr/share/metainfo/ru.skladgp.Warehouse.metainfo.xml
for size in 16 22 24 32 48 64 128 256; do
  check "icon ${size}x${size} is installed" \
    test -f "/usr/share/icons/hicolor/${size}x${size}/apps/ru.skladgp.Warehouse.png"
done
check "the set-up notes are installed" test -f /usr/share/doc/sklad-gp/README.md
check "the scalable icon is installed" test -f /usr/share/icons/hicolor/scalable/apps/ru.skladgp.Warehouse.svg

# --- Storekeepers of the group share the tables -----------------------------------------------
useradd --no-create-home --groups "$group" skgp-test-a
useradd --no-create-home --groups "$group" skgp-test-b
useradd --no-create-home skgp-test-out
# The engine's own tools stand in for the program's saves: the same code creates and writes.
cp "$build/tools/dbfsql" "$build/tests/table_writer" "$work/"
check "a storekeeper creates the receipts table in the folder" \
  as skgp-test-a "$work/dbfsql" "$folder" \
  "CREATE TABLE \"Prin.dbf\" (CI CHARACTER(2), NCHTO CHARACTER(50), DOST DATE, KOL DECIMAL(10,0), NKOL DECIMAL(10,0), NKL CHARACTER(1))"
check "the new table belongs to the group and is group-writable" \
  test "$(stat -c '%G %a' "$folder/Prin.dbf")" = "$group 664"
check "another storekeeper of the group writes into it" \
  as skgp-test-b "$work/table_writer" append "$folder/Prin.dbf" "Болт М8" 5
check "someone outside the group cannot write into it" \
  sh -c "! runuser -u skgp-test-out -- '$work/table_writer' append '$folder/Prin.dbf' 'Чужой' 1 2>/dev/null"
check "someone outside the group cannot put files into the folder" \
  sh -c "! runuser -u skgp-test-out -- touch '$folder/x.dbf' 2>/dev/null"
check "a storekeeper cannot remove another's table or the program" \
  sh -c "! runuser -u skgp-test-b -- rm -f '$folder/Prin.dbf' 2>/dev/null && ! runuser -u skgp-test-b -- rm -f '$folder/Project1' 2>/dev/null && test -f '$folder/Prin.dbf' -a -f '$folder/Project1'"
check "the receipt is in the table" \
  sh -c "'$work/dbfsql' '$folder' \"SELECT NCHTO FROM 'Prin.dbf'\" | grep -q 'Болт М8'"

# --- The program starts from its installed path, as the menu starts it ------------------------
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
chmod 644 "$work/display"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/ru.skladgp.Warehouse.desktop)
runuser -u skgp-test-a -- env DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work" \
  sh -c "cd / && exec $exec_line" >"$work/program.log" 2>&1 &
program=$!
window=""
for _ in $(seq 100); do
  window=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null | awk '/"Ввод остатков"/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.2
done
check "the program's main window comes up" test -n "$window"
if [ -n "$window" ]; then
  check "its window class is the menu entry's" \
    sh -c "DISPLAY=$display xprop -id $window WM_CLASS | grep -q '\"Project1\", \"sklad-gp\"'"
  check "it carries the program's icon" \
    sh -c "DISPLAY=$display xprop -id $window _NET_WM_ICON | grep -q 'Icon (48 x 48)'"
  sleep 1.5
  shown_boxes=0
  for id in $(DISPLAY=$display xwininfo -root -tree | awk '$2 == "\"sklad-gp\":" {print $1}'); do
    DISPLAY=$display xwininfo -id "$id" | grep -q 'IsViewable' && shown_boxes=$((shown_boxes + 1))
  done
  check "it found its tables: no message came up" test "$shown_boxes" -eq 0
fi
# runuser waits for the program it started: the program is its child.
for child in $(pgrep -P "$program"); do kill "$child" 2>/dev/null; done
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null

# --- Removal keeps the tables; installing again overwrites none ------------------------------
check "apt-get removes the package" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq sklad-gp
check "the program is gone" test ! -e "$folder/Project1"
check "the menu entry is gone" test ! -e /usr/share/applications/ru.skladgp.Warehouse.desktop
check "the launcher is gone" test ! -e /usr/bin/sklad-gp
for table in KACZCH.DBF ARA.DBF Prin.dbf; do
  check "the table $table stays" test -f "$folder/$table"
done
# The warehouse's own catalogue, arriving in small letters, in place of the demo one.
rm "$folder/KACZCH.DBF"
printf 'own catalogue' >"$folder/kaczch.dbf"
check "apt-get installs the package again" \
  env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
check "the warehouse's catalogue is kept, and no demo one put beside it" \
  sh -c "test \"\$(cat '$folder/kaczch.dbf')\" = 'own catalogue' && test ! -e '$folder/KACZCH.DBF'"
check "the warehouse's catalogue is made the group's" test "$(stat -c '%G' "$folder/kaczch.dbf")" = "$group"
check "the receipts are kept" \
  sh -c "'$work/dbfsql' '$folder' \"SELECT NCHTO FROM 'Prin.dbf'\" | grep -q 'Болт М8'"
check "apt-get removes it again" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq sklad-gp

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures check(s) failed" >&2
  exit 1
fi
echo "package test: all checks passed"
