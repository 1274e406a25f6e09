#!/usr/bin/env bash
# Builds the engine's fuzz targets with clang's libFuzzer and AddressSanitizer (and UBSan) and
# runs each for a bounded time.
#   bash fuzz/run.sh [SECONDS]      default 60 seconds per target
# Findings (crash-*, leak-*, timeout-*) are left in the build directory (FUZZ_BUILD_DIR, by
# default $TMPDIR/warehouse-fuzz), named by target.
set -euo pipefail
seconds=${1:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-"${TMPDIR:-/tmp}/warehouse-fuzz"}
mkdir -p "$build"
cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$top")
sources=("$top"/engine/*.cpp)

for target in fuzz_dbf_reader fuzz_sql_parser; do
  echo "== building $target"
  "$cxx" "${flags[@]}" "${sources[@]}" "$top/fuzz/$target.cpp" -o "$build/$target"
done

seeds="$build/seeds"
mkdir -p "$seeds/dbf" "$seeds/sql"
# A few statements of the windows as the parser's starting corpus.
printf "%s" "Select * from 'OSGP.DBF' where NKL = '3'" > "$seeds/sql/1"
printf "%s" "SELECT NKART, NCHTO, NKL FROM 'OSGP.DBF' WHERE NCHTO LIKE :PATTERN AND NKL = :NKL" > "$seeds/sql/2"
printf "%s" 'CREATE TABLE "Prin.dbf"(NKL DECIMAL(2), CI CHARACTER(2), NCHTO CHARACTER(50), DOST DATE, KOL DECIMAL(10), NKOL DECIMAL(10) )' > "$seeds/sql/3"
# A small real table as the reader's starting corpus: header, fields of each type, two records.
python3 - "$seeds/dbf/1" <<'PY'
import struct, sys
fields = [(b"NCHTO", b"C", 10, 0), (b"OCN", b"N", 8, 2), (b"DOST", b"D", 8, 0), (b"F", b"L", 1, 0)]
reclen = 1 + sum(f[2] for f in fields)
hlen = 32 + 32 * len(fields) + 1
h = struct.pack("<BBBBIHH20x", 3, 126, 1, 30, 2, hlen, reclen)
h = h[:29] + b"\x65" + h[30:]
for name, t, w, d in fields:
    h += name.ljust(11, b"\0") + t + b"\0" * 4 + bytes([w, d]) + b"\0" * 14
h += b"\r"
recs = b" " + b"\x81\xae\xab\xe2".ljust(10) + b"    1.50" + b"20260130" + b"T"
recs += b"*" + b"abc".ljust(10) + b"   -2.00" + b"        " + b"?"
good = h + recs + b"\x1a"
open(sys.argv[1], "wb").write(good)
# Headers and records out of place, which the reader must refuse rather than read shifted:
# a header length one byte or one record too long or the size of the file, a flag byte 0x00.
def with_header_length(n):
    return good[:8] + struct.pack("<H", n) + good[10:]
seeds = [with_header_length(hlen + 1), with_header_length(hlen + reclen),
         with_header_length(len(good)), good[:hlen] + b"\0" + good[hlen + 1:]]
for i, seed in enumerate(seeds, 2):
    open(sys.argv[1][:-1] + str(i), "wb").write(seed)
PY

status=0
for target in fuzz_dbf_reader fuzz_sql_parser; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  seed="$seeds/dbf"; [ "$target" = fuzz_sql_parser ] && seed="$seeds/sql"
  echo "== running $target for $seconds s"
  (cd "$build" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/$target-" "$corpus" "$seed") || status=1
done
exit $status
