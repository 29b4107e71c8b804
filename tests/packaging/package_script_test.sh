#!/usr/bin/env bash
# scripts/package's checks, without building a release: the URLs it accepts,
# where relative paths lead, and what a reused build folder is configured
# with.
#   package_script_test.sh <source folder>
set -euo pipefail

source_dir=$1
package=$source_dir/scripts/package
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$tmp/caller/keys"
echo secret >"$tmp/caller/keys/release.key"
echo public >"$tmp/caller/keys/release.pub"
good_endpoint=https://releases.example.com/latest.json
good_base=https://releases.example.com/

# Runs the package script from the caller's folder: its arguments, then
# "--", then CMake arguments.
package_in_caller() {
  (cd "$tmp/caller" && "$package" --version 1.3.3 --key keys/release.key --pubkey keys/release.pub "$@")
}

# URL table: which endpoint, base URL and gateway a release may use.
accepted=(
  https://releases.example.com/latest.json
  https://127.0.0.1:8443/x
  http://127.0.0.1:8787/latest.json
  http://127.9.0.1/x
  http://localhost:8787/
  'http://[::1]:8787/x'
)
refused=(
  http://releases.example.com/latest.json
  http://127.0.0.1.example.com/x
  http://127.0.0.1@example.com/x
  http://localhost.example.com/
  ftp://releases.example.com/latest.json
  https://
  HTTP://releases.example.com/
)
for url in "${accepted[@]}"; do
  package_in_caller --endpoint "$url" --base-url "$good_base" --out dist --check-only >/dev/null ||
    fail "the endpoint $url was refused"
  package_in_caller --endpoint "$good_endpoint" --base-url "$url" --out dist --check-only >/dev/null ||
    fail "the base URL $url was refused"
  package_in_caller --endpoint "$good_endpoint" --base-url "$good_base" --out dist --check-only \
    -- "-DVANTOREL_GATEWAY_URL=$url" >/dev/null || fail "the gateway $url was refused"
done
for url in "${refused[@]}"; do
  if package_in_caller --endpoint "$url" --base-url "$good_base" --out dist --check-only >/dev/null 2>"$tmp/err"; then
    fail "the endpoint $url was accepted"
  fi
  grep -q "the update endpoint must be an https URL" "$tmp/err" || fail "the endpoint $url: $(cat "$tmp/err")"
  if package_in_caller --endpoint "$good_endpoint" --base-url "$url" --out dist --check-only >/dev/null 2>"$tmp/err"; then
    fail "the base URL $url was accepted"
  fi
  grep -q "the base URL must be an https URL" "$tmp/err" || fail "the base URL $url: $(cat "$tmp/err")"
  # Every way CMake takes a definition.
  for definition in "-DVANTOREL_GATEWAY_URL=$url" "-DVANTOREL_GATEWAY_URL:STRING=$url" "-D VANTOREL_GATEWAY_URL=$url"; do
    read -ra words <<<"$definition"
    [[ $definition != "-D VANTOREL_GATEWAY_URL=$url" ]] || words=(-D "VANTOREL_GATEWAY_URL=$url")
    if package_in_caller --endpoint "$good_endpoint" --base-url "$good_base" --out dist --check-only \
      -- -DSOMETHING=else "${words[@]}" >/dev/null 2>"$tmp/err"; then
      fail "the gateway $url was accepted as '$definition'"
    fi
    grep -q "the gateway URL must be an https URL" "$tmp/err" || fail "the gateway $url: $(cat "$tmp/err")"
  done
done

# Relative paths are the caller's, not the source folder's.
package_in_caller --endpoint "$good_endpoint" --base-url "$good_base" --out dist --build-dir build-here --check-only \
  >"$tmp/answer"
for expected in "key=$tmp/caller/keys/release.key" "pubkey=$tmp/caller/keys/release.pub" "out=$tmp/caller/dist" \
  "build=$tmp/caller/build-here"; do
  grep -qxF "$expected" "$tmp/answer" || fail "expected $expected in: $(cat "$tmp/answer")"
done
if (cd "$tmp" && "$package" --version 1.3.3 --key keys/release.key --pubkey keys/release.pub \
  --endpoint "$good_endpoint" --base-url "$good_base" --out dist --check-only >/dev/null 2>"$tmp/err"); then
  fail "a key that is not in the caller's folder was read"
fi
grep -q "cannot read the secret key $tmp/keys/release.key" "$tmp/err" || fail "the missing key: $(cat "$tmp/err")"

# A folder configured for tests, with the caller asking for the hooks again,
# is configured as a release: no hooks, no development server, no beacon.
build=$tmp/reused
cmake -S "$source_dir" -B "$build" -G Ninja -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_DEVGATEWAY=OFF \
  -DVANTOREL_TEST_HOOKS=ON -DVANTOREL_DEV_MODE=ON -DVANTOREL_PAINT_BEACON=http://127.0.0.1:8796/paint >/dev/null
package_in_caller --endpoint "$good_endpoint" --base-url "$good_base" --out dist --build-dir "$build" \
  --configure-only -- -DVANTOREL_TEST_HOOKS=ON -DVANTOREL_DEV_MODE=ON -DVANTOREL_PAINT_BEACON=http://127.0.0.1:1/ >/dev/null
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[[ $(cached VANTOREL_TEST_HOOKS) == OFF ]] || fail "the test hooks stayed on"
[[ $(cached VANTOREL_DEV_MODE) == OFF ]] || fail "the development mode stayed on"
[[ -z $(cached VANTOREL_PAINT_BEACON) ]] || fail "the beacon stayed set"
[[ $(cached VANTOREL_UPDATE_ENDPOINT) == "$good_endpoint" ]] || fail "the endpoint is not the one given"
grep -q "kTestHooks = false" "$build/src/generated/config/build_config.hpp" || fail "the program is built with test hooks"
grep -q "kDevMode = false" "$build/src/generated/config/build_config.hpp" || fail "the program is built in development mode"
grep -qx "VANTOREL_PAINT_BEACON=" "$build/src/app/generated/frontend_settings.txt" ||
  fail "the front end is built with the beacon"
# The scripted dialogs are not even compiled.
if grep -q "scripted_dialogs" "$build/build.ninja"; then fail "the scripted dialogs are built"; fi

# A gateway that an earlier configure left in the folder is checked too.
cmake -S "$source_dir" -B "$build" -DVANTOREL_GATEWAY_URL=http://gateway.example.com >/dev/null
if package_in_caller --endpoint "$good_endpoint" --base-url "$good_base" --out dist --build-dir "$build" \
  --configure-only >/dev/null 2>"$tmp/err"; then
  fail "a cached plain-http gateway was accepted"
fi
grep -q "the gateway URL in $build must be an https URL" "$tmp/err" || fail "the cached gateway: $(cat "$tmp/err")"
[[ ! -e $tmp/caller/dist ]] || fail "the checks wrote into the output folder"

echo "package script: all checks passed"
