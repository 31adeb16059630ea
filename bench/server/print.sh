#!/usr/bin/env bash
# Times the reports printed from a server alias beside the same reports
# printed from a folder, on a throw-away server: a generated list of N
# addresses is presorted in a folder, its tables are copied into a schema
# (export, then import with each field's type), and MAILSUMM and MAILLABL
# are printed from each, as text and as PDF; once each, with the largest
# resident memory. Checks that the two texts are the same.
#
# Run: bench/server/print.sh BUILD [PIECES]
#   BUILD a build tree (a Release one for figures) with dbhost and addrgen,
#   PIECES 100000 unless given.
set -euo pipefail
usage="$0 BUILD [PIECES]"
. "$(dirname "$0")/server_common.sh"
pieces=${2:-100000}
presort_in_folder "$pieces"
run alias SHOP "$server" > /dev/null
for file in "$dir"/work/*.DB; do copy_to_server "$file"; done

echo "$pieces pieces"
for place in folder server; do
  workdir=$dir/work
  [ "$place" = server ] && workdir=$server
  for report in MAILSUMM MAILLABL; do
    timed "$report text from the $place" print "$report" -o - --set workdir="$workdir"
    mv "$dir/out" "$dir/$report.$place.txt"
    timed "$report PDF from the $place" print "$report" -o "$dir/$report.$place.pdf" --set workdir="$workdir"
  done
done
for report in MAILSUMM MAILLABL; do
  cmp -s "$dir/$report.folder.txt" "$dir/$report.server.txt" ||
    { echo "the two texts of $report differ" >&2; exit 2; }
done
echo "the texts from the folder and the server are the same"
