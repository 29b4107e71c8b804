#!/usr/bin/env bash
# Uploads the same 1 GiB file to the local gateway's POST /api/v1/assets
# through the relay and with the curl tool, alternating, in one run, and
# prints the relay's throughput as a ratio of curl's, the median of the
# rounds' ratios (target >= 0.95), and the relay process's peak
# resident-memory growth during the upload (target <= 32 MiB).
#
# usage: bench/upload/run.sh [build dir] (default: build)
# environment: ROUNDS (default 5), SIZE_MIB (default 1024)
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-1024}
gateway_bin=$build/devgateway/vantorel-devgateway
relay_bin=$build/bench/upload/vantorel-bench-upload
for bin in "$gateway_bin" "$relay_bin"; do
  [ -x "$bin" ] || { echo "bench: $bin is missing; build it first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "bench: the curl tool is required" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-bench-upload.XXXXXX")
gateway_pid=
cleanup() {
  if [ -n "$gateway_pid" ]; then kill "$gateway_pid" 2>/dev/null || true; wait "$gateway_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if port_is_free "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "bench: no free port found" >&2; exit 1; }
base=http://127.0.0.1:$port
admin_token=bench-$RANDOM$RANDOM

echo "bench: writing a ${size_mib} MiB file of random bytes"
file=$work/clip.mp4
dd if=/dev/urandom of="$file" bs=1M count="$size_mib" status=none
bytes=$(stat -c %s "$file")

"$gateway_bin" --listen "127.0.0.1:$port" --data "$work/data" --admin-token "$admin_token" \
  >"$work/gateway.log" 2>&1 &
gateway_pid=$!
for _ in $(seq 100); do
  curl -fsS -o /dev/null "$base/api/v1/packages" 2>/dev/null && break
  kill -0 "$gateway_pid" 2>/dev/null || { cat "$work/gateway.log" >&2; exit 1; }
  sleep 0.1
done

curl -fsS -o /dev/null -H "Authorization: Bearer $admin_token" -H 'Content-Type: application/json' \
  --data '{"username":"bench","email":"bench@example.com","password":"bench-password"}' "$base/admin/users"
token=$(curl -fsS -H 'Content-Type: application/json' \
  --data '{"account":"bench","password":"bench-password"}' "$base/api/v1/auth/login" |
  grep -o '"access_token":"[^"]*"' | cut -d'"' -f4)
[ -n "$token" ] || { echo "bench: could not sign in" >&2; exit 1; }

# Timed from the first byte of the request to the last of the answer: the
# relay's call as the bench tool reports it, and curl's time_total, which
# leaves out curl's start-up and, for --data-binary, its reading the whole
# file into memory before it sends. The whole curl run is timed as well.
now() { date +%s.%N; }
# The curl tool refuses to load a file of 1 GiB or more into memory for
# --data-binary ("out of memory"); from that size on it is compared in its
# streaming form, the same POST with the same Content-Length.
if [ "$bytes" -lt $((1 << 30)) ]; then
  curl_body=(--data-binary "@$file")
else
  curl_body=(--upload-file "$file" --request POST)
fi
echo "bench: curl sends with ${curl_body[0]}"
relay_times=() curl_times=() curl_wall_times=() growths=()
for round in $(seq "$rounds"); do
  report=$("$relay_bin" "$base" "$token" "$file" video)
  relay_times+=("$(echo "$report" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
  growths+=("$(echo "$report" | sed -n 's/.*peak_rss_growth_kib=\([0-9-]*\).*/\1/p')")
  rm -f "$work"/data/assets/*

  # The same request the relay sends: without "Expect: 100-continue", whose
  # round trip would only slow the baseline down.
  start=$(now)
  result=$(curl -sS -o "$work/curl-answer" -w '%{http_code} %{time_total}' "${curl_body[@]}" \
    -H "Authorization: Bearer $token" -H 'Content-Type: video/mp4' \
    -H 'X-File-Name: clip.mp4' -H 'X-Asset-Kind: video' -H 'Expect:' "$base/api/v1/assets")
  curl_wall_times+=("$(echo "$start $(now)" | awk '{print $2 - $1}')")
  [ "${result%% *}" = 200 ] || { echo "bench: curl upload answered ${result%% *}: $(cat "$work/curl-answer")" >&2; exit 1; }
  curl_times+=("${result#* }")
  rm -f "$work"/data/assets/*
  echo "bench: round $round: relay ${relay_times[-1]} s, curl ${curl_times[-1]} s" \
    "(whole curl run ${curl_wall_times[-1]} s), relay peak RSS growth ${growths[-1]} KiB"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
# Each round's ratio compares the two uploads made back to back, under the
# same disk and cache conditions; the median of those ratios is the figure.
# A ratio of the median times would compare uploads from different rounds.
ratios=() wall_ratios=()
for i in "${!relay_times[@]}"; do
  ratios+=("$(awk -v c="${curl_times[$i]}" -v r="${relay_times[$i]}" 'BEGIN {print c / r}')")
  wall_ratios+=("$(awk -v c="${curl_wall_times[$i]}" -v r="${relay_times[$i]}" 'BEGIN {print c / r}')")
done
relay_s=$(median "${relay_times[@]}")
curl_s=$(median "${curl_times[@]}")
curl_wall_s=$(median "${curl_wall_times[@]}")
ratio=$(median "${ratios[@]}")
wall_ratio=$(median "${wall_ratios[@]}")
growth_kib=$(printf '%s\n' "${growths[@]}" | sort -g | tail -1)
awk -v bytes="$bytes" -v relay="$relay_s" -v curl="$curl_s" -v curl_wall="$curl_wall_s" -v growth="$growth_kib" \
    -v rounds="$rounds" -v ratio="$ratio" -v wall_ratio="$wall_ratio" -v all="${ratios[*]}" 'BEGIN {
  mib = bytes / 1048576
  printf "upload of %.0f MiB to the local gateway, %d rounds\n", mib, rounds
  printf "  relay: median %.2f s, %.1f MiB/s\n", relay, mib / relay
  printf "  curl:  median %.2f s, %.1f MiB/s (whole curl run: %.2f s)\n", curl, mib / curl, curl_wall
  printf "  per-round ratios relay/curl: %s\n", all
  printf "throughput ratio relay/curl, median of the rounds: %.3f (target >= 0.95) %s\n", ratio, (ratio >= 0.95 ? "ok" : "BELOW TARGET")
  printf "throughput ratio relay/whole curl run, median of the rounds: %.3f\n", wall_ratio
  printf "relay peak RSS growth during upload: %.1f MiB (target <= 32 MiB) %s\n", growth / 1024, (growth <= 32 * 1024 ? "ok" : "ABOVE TARGET")
}'
