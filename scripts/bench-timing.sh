# bench-timing.sh: sourced by the tool's benchmark scripts.  Wall times of
# whole processes, best of three (the machines are shared: the ratios are
# what to read).

now() { date +%s.%N; }
# best SECONDS-VARIABLE COMMAND...: the shortest of three runs, in seconds.
best() {
  local name=$1; shift
  local b=""
  for _ in 1 2 3; do
    local t0 t1 d
    t0=$(now); "$@" >/dev/null 2>&1 || true; t1=$(now)
    d=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$d < $b" | bc -l)" = 1 ]; then b=$d; fi
  done
  printf -v "$name" '%s' "$b"
}
ratio() { echo "$1 / $2" | bc -l; }
