# Timing helpers the benchmark scripts share; sourced, never run.

# Seconds one run of the command takes.
time_once() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

# The median of the numbers on stdin, printed with the printf format $1 (default %.4f).
median() { tr ' ' '\n' | sort -g | awk -v f="${1:-%.4f}" '{ v[NR] = $1 } END { printf f, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
