# Shared by bench/index and bench/index_sizes (sourced, not run), after
# bench/common.sh: the database of a run, timed runs of drserver and the
# peak memory of a run after its logon.
#
#   index_database FILE         makes FILE with the user BENCH (password hash
#                               of the interactive cost) and the stop list
#                               BENCH_STOP of no words; sets $user, $stoplist
#                               and $stop_note
#   index_policy TABLE          gives the column TEXT of table TABLE (keyed by
#                               ID) the policy TABLE_TEXT
#   index_timed FILE CMD...     runs CMD, its output into run.out; writes
#                               "REAL USER SYS" seconds (to the millisecond)
#                               into FILE; fails the script with the output
#                               when CMD fails
#   index_rss FILE KIB CMD...   the same for a drserver command, and writes
#                               into KIB the most memory it held (resident,
#                               KiB) from the end of its logon on
#
# A logon's memory (the password check takes 64 MiB at the interactive
# cost) is not the indexing's: index_rss waits for drserver's "Connected
# to database." line, then resets the process's high-water mark of
# resident memory (/proc/PID/clear_refs) and reads it while the process
# lives (every 20 ms).

index_database() {
  "$bin/vlm" create "$1"
  echo bench | VLM_PWHASH_COST=interactive "$bin/vlm" adduser "$1" BENCH
  user="BENCH/bench@$1"
  stop_note="empty stop list on both sides"
  if printf "begin dr_admin.create_preference('BENCH_STOP', 'STOP_LIST'); end;\n/\ncommit;\n" |
    "$bin/vlm" sql "$user" >pref.out 2>&1; then
    stoplist=", stoplist => 'BENCH_STOP'"
  else
    stop_note="our side: the default stop list (an empty one was refused: $(head -1 pref.out))"
    stoplist=""
  fi
}

index_policy() {
  printf "begin dr_admin.create_policy('%s_TEXT', '%s.TEXT', 'ID'%s); end;\n/\ncommit;\n" "$1" "$1" "$stoplist" |
    "$bin/vlm" sql "$user" >>policy.out 2>&1 || { cat policy.out; exit 1; }
}

index_timed() {
  local file=$1 TIMEFORMAT='%3R %3U %3S'
  shift
  { time "$@" >run.out 2>&1; } 2>"$file" || { cat run.out; exit 1; }
}

index_rss() {
  local file=$1 kib=$2 tpid pid="" peak=0 hwm
  shift 2
  : >run.out
  (
    TIMEFORMAT='%3R %3U %3S'
    { time "$@" >run.out 2>&1; } 2>"$file"
  ) &
  tpid=$!
  # The program is the subshell's child (or the subshell itself, when the
  # shell ran it in place).
  while [ -z "$pid" ] && kill -0 "$tpid" 2>/dev/null; do
    pid=$(pgrep -P "$tpid" || true)
    [ -z "$pid" ] && [ "$(readlink "/proc/$tpid/exe" 2>/dev/null)" = "$(readlink -f "$1")" ] && pid=$tpid
    [ -n "$pid" ] || sleep 0.002
  done
  while [ -n "$pid" ] && ! grep -q "Connected to database" run.out && kill -0 "$pid" 2>/dev/null; do
    sleep 0.002
  done
  [ -n "$pid" ] && echo 5 >"/proc/$pid/clear_refs" 2>/dev/null || true
  while [ -n "$pid" ] && [ -e "/proc/$pid/status" ]; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.02
  done
  wait "$tpid" || { cat run.out; exit 1; }
  echo "$peak" >"$kib"
}
