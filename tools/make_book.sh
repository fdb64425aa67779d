#!/bin/sh
# Creates an empty opening book database from book/schema.sql.
# Usage: tools/make_book.sh <output.db>
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 <output.db>" >&2
    exit 1
fi
schema="$(cd "$(dirname "$0")/.." && pwd)/book/schema.sql"
if [ -e "$1" ]; then
    echo "$1 already exists" >&2
    exit 1
fi
if ! sqlite3 -bail "$1" < "$schema"; then
    rm -f "$1"
    exit 1
fi
