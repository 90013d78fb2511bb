#!/usr/bin/env bash
# The library scan side by side with Debian's mpd on the same generated folders: first-scan
# rates, unchanged-rescan times, peak memory and the ratios. Run through `scripts/bench.sh scan`.
#
# The folders are generated once into $FENWA_BENCH_CACHE (default ~/.cache/fenwa-bench) and
# reused; FENWA_BENCH_SIZES picks the folder sizes (default "5000 100000").
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench/bench_scan
cache="${FENWA_BENCH_CACHE:-$HOME/.cache/fenwa-bench}"
sizes="${FENWA_BENCH_SIZES:-5000 100000}"

if ! command -v mpd >/dev/null; then
  echo "installing mpd from Debian for the comparison" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mpd >/dev/null
fi

# 100 tagged albums in five formats, the MP3 and FLAC ones with a cover, made once; a folder of
# N files holds N/50 albums of 50 songs, each song a hard link to its album's file, so that even
# the large folder costs no disk space to speak of.
make_bases() {
  local dir="$cache/bases"
  [[ -f "$dir/done" ]] && return
  mkdir -p "$dir"
  local formats=(mp3 flac m4a ogg wav)
  for album in $(seq 0 99); do
    local ext=${formats[$((album % 5))]}
    local args=(-f lavfi -i "sine=frequency=$((200 + album)):duration=0.3")
    if [[ $ext == mp3 || $ext == flac ]]; then
      ffmpeg -nostdin -y -loglevel error -f lavfi -i "color=c=0x$(printf '%06X' $((album * 0x02A3B7 & 0xFFFFFF))):s=300x300" \
        -frames:v 1 "$dir/cover$album.png"
      args+=(-i "$dir/cover$album.png" -map 0:a -map 1:v -c:v png -disposition:v attached_pic)
    fi
    case $ext in
      mp3) args+=(-c:a libmp3lame -b:a 64k -id3v2_version 3) ;;
      m4a) args+=(-c:a aac -b:a 64k) ;;
      ogg) args+=(-c:a libvorbis) ;;
    esac
    ffmpeg -nostdin -y -loglevel error "${args[@]}" -metadata "title=Song of album $album" \
      -metadata "artist=Artist $((album % 37))" -metadata "album=Album $album" \
      -metadata genre=Ambient -metadata track=1 "$dir/base$album.$ext"
  done
  touch "$dir/done"
}

make_folder() {
  local n=$1 dir="$cache/music-$1"
  [[ -f "$cache/music-$1.done" ]] && return
  rm -rf "$dir"
  # One album of 50 links per base file, then each album a linked copy of its template.
  local templates="$cache/templates"
  if [[ ! -f "$templates/done" ]]; then
    rm -rf "$templates"
    for album in $(seq 0 99); do
      local base=$(ls "$cache/bases"/base$album.*)
      mkdir -p "$templates/$album"
      for song in $(seq 0 49); do ln "$base" "$templates/$album/Song $song.${base##*.}"; done
    done
    touch "$templates/done"
  fi
  for album in $(seq 0 $((n / 50 - 1))); do
    mkdir -p "$dir/Artist $((album % 37))"
    cp -al "$templates/$((album % 100))" "$dir/Artist $((album % 37))/Album $album"
  done
  touch "$cache/music-$1.done"
}

now() { date +%s.%N; }
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { print a - b }'; }

# One mpd with a private configuration and a null output: a first update of the folder into an
# empty database, then an unchanged one. Prints "first_s rescan_s peak_MiB".
run_mpd() {
  local music=$1 files=$2 work
  work=$(mktemp -d /tmp/fenwa-bench-mpd-XXXXXX)
  local port=$((20000 + RANDOM % 20000))
  cat >"$work/mpd.conf" <<CONF
music_directory "$music"
db_file "$work/mpd.db"
log_file "$work/mpd.log"
pid_file "$work/mpd.pid"
bind_to_address "127.0.0.1"
port "$port"
auto_update "no"
zeroconf_enabled "no"
audio_output {
  type "null"
  name "null"
}
CONF
  local start pid
  start=$(now)
  mpd --no-daemon "$work/mpd.conf" 2>>"$work/mpd.stderr" &
  pid=$!
  local fd
  for _ in $(seq 1 500); do
    if { exec {fd}<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then break; fi
    fd=""
    sleep 0.01
  done
  [[ -n "$fd" ]] || { echo "mpd did not start: $(cat "$work/mpd.stderr")" >&2; kill "$pid"; return 1; }
  local line
  read -r line <&"$fd"
  ask() {
    printf '%s\n' "$1" >&"$fd"
    local reply="" l
    while read -r l <&"$fd"; do
      [[ $l == OK ]] && break
      [[ $l == ACK* ]] && { echo "mpd: $l" >&2; break; }
      reply+="$l"$'\n'
    done
    printf '%s' "$reply"
  }
  wait_update() {
    while ask status | grep -q '^updating_db:'; do sleep 0.005; done
  }
  # With no database file mpd begins the first update by itself at start.
  local songs=0
  while :; do
    ask status | grep -q '^updating_db:' && { sleep 0.005; continue; }
    songs=$(ask stats | sed -n 's/^songs: //p')
    [[ ${songs:-0} -gt 0 ]] && break
    sleep 0.005
  done
  local first=$(elapsed "$start")
  [[ "$songs" == "$files" ]] || echo "mpd found $songs songs of $files" >&2
  local t0=$(now)
  ask update >/dev/null
  wait_update
  local rescan=$(elapsed "$t0")
  local peak=$(awk '/^VmHWM:/ {print $2 / 1024}' "/proc/$pid/status")
  exec {fd}>&-
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
  echo "$first $rescan $peak"
}

# Our scan through its benchmark program. Prints "first_s rescan_s peak_MiB".
run_fenwa() {
  local music=$1
  FENWA_BENCH_SCAN_FOLDER="$music" "$bench" --benchmark_filter='BM_Folder' \
    --benchmark_format=csv 2>/dev/null | awk -F, '
      NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
      $1 ~ /FolderFirstScan/ { first = $col["real_time"] / 1000; peak = $col["peak_MiB"] }
      $1 ~ /FolderRescan/ { rescan = $col["real_time"] / 1000 }
      END { print first, rescan, peak }'
}

make_bases
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  make_folder "$n"
  music="$cache/music-$n"
  files=$(find "$music" -type f | wc -l)
  read -r mf mr mp < <(run_mpd "$music" "$files")
  read -r ff fr fp < <(run_fenwa "$music")
  awk -v n="$files" -v mf="$mf" -v mr="$mr" -v mp="$mp" -v ff="$ff" -v fr="$fr" -v fp="$fp" 'BEGIN {
    printf "%d files\n", n
    printf "  first scan   fenwa %8.0f files/s   mpd %8.0f files/s   ratio %.2fx (goal >= 2x)\n", n / ff, n / mf, mf / ff
    printf "  rescan       fenwa %8.3f s         mpd %8.3f s         ratio %.2f (goal <= 0.5)\n", fr, mr, fr / mr
    printf "  peak memory  fenwa %8.1f MiB       mpd %8.1f MiB       ratio %.2f (goal < 1)\n", fp, mp, fp / mp
  }'
done
