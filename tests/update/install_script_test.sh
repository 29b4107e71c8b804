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
