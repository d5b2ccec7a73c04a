# best_ms RUNS COMMAND...: the best wall-clock time of RUNS runs of the command, output discarded,
# in milliseconds. Sourced by compare_peers.sh and ratios.sh.
best_ms() {
  local runs=$1 best=""
  shift
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local us=$(((end - start) / 1000))
    if [[ -z $best || $us -lt $best ]]; then best=$us; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}
