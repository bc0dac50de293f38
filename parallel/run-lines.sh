#!/bin/sh
# pct-run-lines [-e] [LINE...]: runs every batch line, given as arguments or
# else on standard input, by its own sh. What a line prints on standard
# output goes out whole, in one write, ended by a line end; so does what it
# prints on standard error, and for a failed line "failed STATUS: LINE"
# after it. Ends with status 1 when a line failed; with -e it stops at the
# first failed line, with status 255. So the lines of a batch can run side
# by side (xargs -P, GNU parallel, a Slurm array) without their outputs
# running into each other.
stop=0; [ "${1-}" = -e ] && { stop=1; shift; }
err=$(mktemp) || exit 1
trap 'rm -f "$err"' EXIT; trap 'exit 1' HUP INT TERM
nl='
'
status=0
run() {  # $(...) drops the line ends at the end: a "." after them keeps them
  out=$(sh -c "$1" < /dev/null 2> "$err"; s=$?; echo .; exit $s)
  s=$?
  out=${out%.}; e=$(cat "$err"; echo .); e=${e%.}
  [ -z "$out" ] || printf %s "${out%"$nl"}$nl"
  [ -z "$e" ] || e=${e%"$nl"}$nl
  [ $s -eq 0 ] || { e="${e}failed $s: $1$nl"; status=1; }
  [ -z "$e" ] || printf %s "$e" >&2
  [ $s -eq 0 ] || [ $stop -eq 0 ]
}
if [ $# -gt 0 ]; then
  for line; do run "$line" || exit 255; done
else
  while IFS= read -r line || [ -n "$line" ]; do run "$line" || exit 255; done
fi
exit $status
