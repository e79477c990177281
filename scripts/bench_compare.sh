#!/usr/bin/env bash
# Side-by-side frame rates of two release builds on the scene cartridges:
#   bash scripts/bench_compare.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]
# Each round runs, for both builds in turn (alternating which goes first),
# the frame step alone (bench_frame), the headless runner (step plus
# replay) and the program with dummy drivers and an unpaced frame loop,
# 1200 frames a run. Prints the median
# frames per second of each row and the ratio new/old.
set -euo pipefail
old=${1:?old build dir}
new=${2:?new build dir}
rounds=${3:-5}
# The program runs from a scratch folder: the build paths must not be
# relative to here, and each build must have what is run.
for dir in "$old" "$new"; do
    for file in veldmarch headless_runner bench/bench_frame; do
        if [[ ! -x "$dir/$file" ]]; then
            echo "bench_compare: $dir/$file is missing" >&2
            exit 1
        fi
    done
done
old=$(cd "$old" && pwd)
new=$(cd "$new" && pwd)
frames=1200
scenes="rt_busy scene_mode1 scene_hires scene_mode7"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/bench.ini" <<'INI'
[General]
DisableFrameDelay = 1
[Graphics]
NewRenderer = 1
INI

headless_fps() {  # build scene
    "$1/headless_runner" "$1/roms/$2.sfc" --frames "$frames" | sed -n 's/.*fps=\([0-9.]*\).*/\1/p' | tail -n 1
}

program_fps() {  # build scene: whole process, wall time
    local start end
    start=$(date +%s.%N)
    (cd "$work" && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SKARROW_RUN_FRAMES="$frames" \
        "$1/veldmarch" --no-launcher --config "$work/bench.ini" --rom "$1/roms/$2.sfc" > /dev/null 2>&1)
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v f="$frames" 'BEGIN { printf "%.1f\n", f / (e - s) }'
}

step_fps() {  # build: the frame step alone, one line "scene fps" per cartridge
    "$1/bench/bench_frame" --benchmark_filter='BM_Step/' --benchmark_min_time=0.3 --benchmark_format=csv 2> /dev/null |
        awk -F, '$1 ~ /^"BM_Step\// { name = $1; gsub(/"|BM_Step\//, "", name); print name, $11 }'
}

for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then order="old new"; else order="new old"; fi
    for which in $order; do
        dir=$old
        [[ $which == new ]] && dir=$new
        step_fps "$dir" | while read -r name fps; do
            case $name in cpu) name=rt_busy ;; *) name=scene_$name ;; esac
            echo "$which step $name $fps"
        done >> "$work/results"
    done
    for scene in $scenes; do
        for which in $order; do
            dir=$old
            [[ $which == new ]] && dir=$new
            echo "$which headless $scene $(headless_fps "$dir" "$scene")" >> "$work/results"
            echo "$which program $scene $(program_fps "$dir" "$scene")" >> "$work/results"
        done
    done
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-9s %-12s %10s %10s %7s\n' kind scene old new ratio
for kind in step headless program; do
    for scene in $scenes; do
        o=$(awk -v k=$kind -v s=$scene '$1 == "old" && $2 == k && $3 == s { print $4 }' "$work/results" | median)
        n=$(awk -v k=$kind -v s=$scene '$1 == "new" && $2 == k && $3 == s { print $4 }' "$work/results" | median)
        awk -v k=$kind -v s=$scene -v o="$o" -v n="$n" 'BEGIN { printf "%-9s %-12s %10.1f %10.1f %6.2fx\n", k, s, o, n, n / o }'
    done
done
