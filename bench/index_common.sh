# Shared by bench/index and bench/index_sizes (sourced, not run), after
# bench/common.sh: the database of a run, and timed runs of drserver with
# their processor time and peak memory.
#
#   index_database FILE         makes FILE with the user BENCH (password hash
#                               of the default cost) and the stop list
#                               BENCH_STOP of no words; sets $user, $stoplist
#                               and $stop_note
#   index_policy TABLE          gives the column TEXT of table TABLE (keyed by
#                               ID) the policy TABLE_TEXT
#   index_timed FILE CMD...     runs CMD (bench_measure, $measure), its output
#                               into run.out; writes "REAL USER SYS PEAK" into
#                               FILE: seconds to the millisecond (user and
#                               system of CMD and its children) and its peak
#                               resident memory in KiB; fails the script with
#                               the output when CMD fails
#
# The peak is the kernel's own figure for the process (wait4's ru_maxrss),
# read once at its end: nothing samples the process while it runs, so the
# measuring costs the run nothing.  It is the whole process's, the logon's
# password check included; the start-up run (a policy of an empty table)
# shows what a run holds before any document.

index_database() {
  "$bin/vlm" create "$1"
  echo bench | env -u VLM_PWHASH_COST "$bin/vlm" adduser "$1" BENCH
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
  local file=$1
  shift
  "$measure" "$file" "$@" >run.out 2>&1 || { cat run.out; exit 1; }
}
