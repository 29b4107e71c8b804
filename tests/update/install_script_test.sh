#!/bin/sh
# The package's install program in a temporary home: install, update,
# reinstall, interrupted installs, the lock, and uninstall keeping the
# user's data.
#   install_script_test.sh <build>/package <icon.png>
set -eu

package_dir=$1
icon=$2
tmp=$(mktemp -d)
holder=''
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
check() {
  what=$1
  shift
  "$@" || fail "$what"
}

app_id=$(basename "$package_dir"/*.desktop .desktop)
export HOME="$tmp/home"
export XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME"
root=$XDG_DATA_HOME/vantorel
launcher=$HOME/.local/bin/vantorel

# An unpacked package of version $1 whose program prints its version.
make_package() {
  folder=$tmp/packages/vantorel-$1
  mkdir -p "$folder"
  printf '#!/bin/sh\necho "vantorel %s"\n' "$1" >"$folder/vantorel"
  chmod 755 "$folder/vantorel"
  cp "$icon" "$folder/icon.png"
  cp "$package_dir/$app_id.desktop" "$folder/"
  sed "s/^version=.*/version='$1'/" "$package_dir/install" >"$folder/install"
  chmod 755 "$folder/install"
  echo "$folder"
}

versions() { (cd "$root/versions" && ls | tr '\n' ' '); }

p132=$(make_package 1.3.2)
p133=$(make_package 1.3.3)
p134=$(make_package 1.3.4)

# First install.
"$p132/install" >/dev/null
check "current names 1.3.2" [ "$(readlink "$root/current")" = "versions/1.3.2" ]
check "the launcher starts 1.3.2" [ "$("$launcher")" = "vantorel 1.3.2" ]
check "the desktop entry runs the launcher" grep -qx "Exec=\"$launcher\"" "$XDG_DATA_HOME/applications/$app_id.desktop"
check "the desktop entry names the icon" grep -qx "Icon=$app_id" "$XDG_DATA_HOME/applications/$app_id.desktop"
check "the desktop entry names the windows' class" \
  grep -qx "StartupWMClass=$app_id" "$XDG_DATA_HOME/applications/$app_id.desktop"
check "the icon is in the hicolor theme" cmp -s "$icon" "$XDG_DATA_HOME/icons/hicolor/256x256/apps/$app_id.png"
check "the package's files are in the version folder" [ -x "$root/versions/1.3.2/install" ]

# The user's data lives elsewhere and must survive everything below.
mkdir -p "$XDG_DATA_HOME/$app_id/webview" "$HOME/.config/$app_id"
echo data >"$XDG_DATA_HOME/$app_id/webview/state"
echo '{}' >"$HOME/.config/$app_id/client-preferences.json"

# Updates keep the previous version for one update.
"$p133/install" >/dev/null
check "current names 1.3.3" [ "$(readlink "$root/current")" = "versions/1.3.3" ]
check "1.3.2 is kept" [ "$(versions)" = "1.3.2 1.3.3 " ]
"$p134/install" >/dev/null
check "the launcher starts 1.3.4" [ "$("$launcher")" = "vantorel 1.3.4" ]
check "1.3.2 is gone, 1.3.3 kept" [ "$(versions)" = "1.3.3 1.3.4 " ]
"$p134/install" >/dev/null
check "reinstalling removes no version" [ "$(versions)" = "1.3.3 1.3.4 " ]

# What an install cut short leaves is cleaned up, and a version folder that
# never became current is replaced, not trusted.
mkdir -p "$root/.staging-abc/1.3.5" "$root/versions/1.3.5"
echo half >"$root/.download-def"
ln -s versions/1.3.5 "$root/.current-123"
echo "half-copied" >"$root/versions/1.3.5/vantorel"
p135=$(make_package 1.3.5)
"$p135/install" >/dev/null
check "the launcher starts the whole 1.3.5" [ "$("$launcher")" = "vantorel 1.3.5" ]
check "no temporaries remain" [ "$(cd "$root" && ls -A | tr '\n' ' ')" = ".lock current versions " ]

# While another process installs, nothing changes.
# One process that holds the lock and dies whole when killed.
(
  exec 9>"$root/.lock"
  flock 9
  exec sleep 30
) &
holder=$!
tries=0
while flock -n "$root/.lock" true; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || fail "the lock holder did not start"
  sleep 0.05
done
if "$p133/install" >/dev/null 2>"$tmp/err"; then fail "an install ran while the lock was held"; fi
check "the lock is named" grep -q "another installation of vantorel is in progress" "$tmp/err"
check "current is unchanged under the lock" [ "$(readlink "$root/current")" = "versions/1.3.5" ]
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=''

# A folder without the program is not a package.
mkdir -p "$tmp/empty"
cp "$p133/install" "$tmp/empty/install"
if "$tmp/empty/install" >/dev/null 2>&1; then fail "installed from a folder without the program"; fi
if "$p133/install" --bogus >/dev/null 2>&1; then fail "accepted an unknown option"; fi

# Whatever the home folder is called, the menu entry starts the launcher:
# its Exec value is written by the desktop-entry rules (quoted argument with
# '"', '`', '$' and '\' escaped, '%' doubled, then the key file's own escapes).
# GLib reads the entry back and starts it, except with a '%' in the path,
# whose entry GLib refuses to load although the rules allow it.
entry=$XDG_DATA_HOME/applications/$app_id.desktop
real_home=$HOME
tab=$(printf '\t')
home_case() {
  export HOME="$tmp/homes/$1"
  mkdir -p "$HOME"
  "$p135/install" >/dev/null || fail "install with the home folder '$1'"
  check "the Exec line for the home folder '$1'" \
    [ "$(grep '^Exec=' "$entry")" = "Exec=\"$tmp/homes/$2/.local/bin/vantorel\"" ]
  check "one Exec line for '$1'" [ "$(grep -c '^Exec=' "$entry")" = 1 ]
  case $1 in
    *%*) ;;
    *) check "GLib starts the entry for the home folder '$1'" [ "$(gio launch "$entry")" = "vantorel 1.3.5" ] ;;
  esac
}
home_case 'plain' 'plain'
home_case 'with spaces' 'with spaces'
home_case 'a&b' 'a&b'
home_case 'a|b' 'a|b'
home_case '100%' '100%%'
home_case 'say "hi"' 'say \\"hi\\"'
home_case 'back\slash' 'back\\\\slash'
home_case '$HOME' '\\$HOME'
home_case '`id`' '\\`id\\`'
home_case "tab${tab}here" 'tab\there'
home_case 'mix &|"\$`; *?' 'mix &|\\"\\\\\\$\\`; *?'
home_case 'all &|%"\$`; *?' 'all &|%%\\"\\\\\\$\\`; *?'
check "no temporary entry is left" [ "$(ls -A "$XDG_DATA_HOME/applications" | grep -c tmp)" = 0 ]

# A line break cannot be written into a menu entry: nothing changes.
before=$(cat "$entry")
export HOME="$tmp/homes/line
break"
mkdir -p "$HOME"
if "$p133/install" >/dev/null 2>"$tmp/err"; then fail "installed with a line break in the home folder"; fi
check "the line break is named" grep -q "line break" "$tmp/err"
check "the entry is unchanged after the refusal" [ "$(cat "$entry")" = "$before" ]
check "current is unchanged after the refusal" [ "$(readlink "$root/current")" = "versions/1.3.5" ]
export HOME="$real_home"
"$p135/install" >/dev/null

# A program that cannot start here is never made current; the loader's query
# names the missing libraries with the packages that hold them.
broken_package() {
  broken=$tmp/packages/broken-$1
  mv "$(make_package "$1")" "$broken"
  printf '#!/bin/sh\n[ "$1" = --self-check ] || exit 0\n%s\nexit 1\n' "$2" >"$broken/vantorel"
  echo "$broken"
}
p136=$(broken_package 1.3.6 'echo "vantorel: error while loading shared libraries: libwebkit2gtk-4.1.so.0" >&2')
cat >"$tmp/ldd" <<'LDD'
#!/bin/sh
printf '\tlinux-vdso.so.1 (0x00007ffc0a1f2000)\n'
printf '\tlibwebkit2gtk-4.1.so.0 => not found\n'
printf '\tlibgtk-3.so.0 => not found\n'
printf '\tlibweird-7.so.2 => not found\n'
printf '\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f1d2c000000)\n'
LDD
chmod 755 "$tmp/ldd"
if VANTOREL_INSTALL_LDD="$tmp/ldd" "$p136/install" >/dev/null 2>"$tmp/err"; then
  fail "a program whose self-check fails was installed"
fi
check "the failure says nothing changed" grep -q "vantorel 1.3.6 cannot start on this system; nothing was changed" "$tmp/err"
check "a known library is named with its packages" \
  grep -qx "install:   libwebkit2gtk-4.1.so.0: Debian 12: libwebkit2gtk-4.1-0; Ubuntu 24.04: libwebkit2gtk-4.1-0" "$tmp/err"
check "the Ubuntu package name may differ" \
  grep -qx "install:   libgtk-3.so.0: Debian 12: libgtk-3-0; Ubuntu 24.04: libgtk-3-0t64" "$tmp/err"
check "an unknown library is named as it is" grep -qx "install:   libweird-7.so.2" "$tmp/err"
check "a found library is not named" [ "$(grep -c "libc.so.6\|linux-vdso" "$tmp/err")" = 0 ]
check "current stays after a failed self-check" [ "$(readlink "$root/current")" = "versions/1.3.5" ]
check "the launcher still starts 1.3.5" [ "$("$launcher")" = "vantorel 1.3.5" ]
check "the failed version is not kept" [ "$(versions)" = "1.3.4 1.3.5 " ]
check "no temporaries remain after a failed self-check" [ "$(cd "$root" && ls -A | tr '\n' ' ')" = ".lock current versions " ]
# Reinstalling the current version with a broken program keeps the working one.
broken135=$(broken_package 1.3.5 'echo "front end damaged" >&2')
if VANTOREL_INSTALL_LDD="$tmp/ldd" "$broken135/install" >/dev/null 2>"$tmp/err"; then
  fail "a broken reinstall was accepted"
fi
check "the working 1.3.5 stays" [ "$("$launcher")" = "vantorel 1.3.5" ]
# With no library missing, the program's own words are shown.
printf '#!/bin/sh\nprintf "\\tlibc.so.6 => /lib/libc.so.6\\n"\n' >"$tmp/ldd"
if VANTOREL_INSTALL_LDD="$tmp/ldd" "$broken135/install" >/dev/null 2>"$tmp/err"; then
  fail "a broken reinstall was accepted"
fi
check "the self-check's output is shown" grep -q "install:   front end damaged" "$tmp/err"

# Uninstall removes the installation and keeps the user's data.
"$p133/install" --uninstall >/dev/null
check "the launcher is gone" [ ! -e "$launcher" ] && [ ! -L "$launcher" ]
check "the desktop entry is gone" [ ! -e "$XDG_DATA_HOME/applications/$app_id.desktop" ]
check "the icon is gone" [ ! -e "$XDG_DATA_HOME/icons/hicolor/256x256/apps/$app_id.png" ]
check "the installation is gone" [ ! -e "$root" ]
check "the web view's data is kept" [ "$(cat "$XDG_DATA_HOME/$app_id/webview/state")" = data ]
check "the preferences are kept" [ -f "$HOME/.config/$app_id/client-preferences.json" ]
"$p133/install" --uninstall >/dev/null

# Without XDG_DATA_HOME, or with a relative one, ~/.local/share is used; a
# launcher that is not ours survives uninstall.
unset XDG_DATA_HOME
"$p133/install" >/dev/null
check "the default data folder is used" [ "$(readlink "$HOME/.local/share/vantorel/current")" = "versions/1.3.3" ]
XDG_DATA_HOME=relative "$p133/install" --uninstall >/dev/null
check "the relative XDG_DATA_HOME was ignored" [ ! -e "$HOME/.local/share/vantorel" ]
mkdir -p "$HOME/.local/bin"
echo "#!/bin/sh" >"$launcher"
"$p133/install" >/dev/null
rm "$launcher"
echo "#!/bin/sh" >"$launcher"
"$p133/install" --uninstall >/dev/null
check "a launcher that is not ours is kept" [ -f "$launcher" ]

echo "install script: all checks passed"
