#!/bin/sh
# Checks that the committed font and icon tables are what fontgen writes today: runs it into a
# scratch folder and compares the two folders file by file, so a hand edit of a table, a table
# left out of a regeneration or a stray file among the tables fails.
#   sh Tools/fontgen/check_tables.sh FONTGEN REGULAR.ttf BOLD.ttf TABLES_DIR
set -u
if [ $# -ne 4 ]; then
    echo "usage: $0 FONTGEN REGULAR.ttf BOLD.ttf TABLES_DIR" >&2
    exit 2
fi
fontgen=$1
regular=$2
bold=$3
tables=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tables"

if ! "$fontgen" "$regular" "$bold" "$work/tables" >"$work/fontgen.log" 2>&1; then
    cat "$work/fontgen.log"
    echo "FAIL fontgen did not run"
    exit 1
fi
if diff -r "$work/tables" "$tables" >"$work/diff.txt" 2>&1; then
    echo "PASS the tables in $tables are fontgen's output"
    exit 0
fi
head -40 "$work/diff.txt"
echo "FAIL the tables in $tables differ from fontgen's output; regenerate them with" \
    "'cmake --build --preset host --target fonts'"
exit 1
