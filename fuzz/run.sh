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
# a header length one byte or one record too long or the size of the file (and a 0x00 flag,
# which marks a live record).
def with_header_length(n):
    return good[:8] + struct.pack("<H", n) + good[10:]
seeds = [with_header_length(hlen + 1), with_header_length(hlen + reclen),
         with_header_length(len(good)), good[:hlen] + b"\0" + good[hlen + 1:]]
# Tables of other writers: a header without its terminator, blanks after it, 0x00 flags,
# numbers in exponent notation; Visual FoxPro's binary fields, null flags and varchar with its
# .fpt; dBase III with its .dbt; dBase 7's 48-byte descriptors and big-endian numbers.
MEMO = b"\n--memo--\n"
def table(version, fields, records, after=b"\r", size=32, flag=b" "):
    first = 68 if size == 48 else 32
    reclen = 1 + sum(f[2] for f in fields)
    hlen = first + size * len(fields) + len(after)
    h = bytearray(struct.pack("<BBBBIHH", version, 126, 1, 30, len(records), hlen, reclen)).ljust(first, b"\0")
    h[29] = 0x65
    for name, t, w, d, *flags in fields:
        desc = bytearray(size)
        desc[:len(name)] = name
        if size == 48:
            desc[32], desc[33], desc[34] = ord(t), w, d
        else:
            desc[11], desc[16], desc[17], desc[18] = ord(t), w, d, flags[0] if flags else 0
        h += desc
    h += after
    return bytes(h) + b"".join(flag + b"".join(v.ljust(f[2], b" ") for f, v in zip(fields, r)) for r in records) + b"\x1a"
gis = [(b"NCHTO", "C", 10, 0), (b"OCN", "N", 19, 11), (b"VES", "F", 19, 11)]
gis_rows = [[b"abc", b"1.3945052E+02".rjust(19), b"1.166785e+001".rjust(19)], [b"d", b"*" * 19, b""]]
fpt = bytearray(512); fpt[6:8] = (64).to_bytes(2, "big"); fpt[0:4] = (10).to_bytes(4, "big")
fpt += (1).to_bytes(4, "big") + (5).to_bytes(4, "big") + b"hello".ljust(56, b"\0")
fpt += (0).to_bytes(4, "big") + (3).to_bytes(4, "big") + b"\x00\x01\x02".ljust(56, b"\0")
vfp = [(b"NCHTO", "C", 6, 0), (b"Q", "I", 4, 0), (b"OCN", "B", 8, 0), (b"PR", "Y", 8, 0),
       (b"TS", "T", 8, 0), (b"NOTE", "M", 4, 0), (b"PIC", "G", 4, 0, 0x04),
       (b"NAME", "V", 8, 0, 0x02), (b"N2", "N", 6, 2, 0x02), (b"_NullFlags", "0", 1, 0, 0x05)]
vfp_rows = [[b"abc", struct.pack("<i", -7), struct.pack("<d", 12.5), struct.pack("<q", 1001234),
             struct.pack("<II", 2461397, 3600000), struct.pack("<I", 8), struct.pack("<I", 9),
             b"ab".ljust(7, b"\0") + b"\x02", b"  1.50", b"\x01"],
            [b"d", b"\0" * 4, b"\0" * 8, b"\0" * 8, b"\0" * 8, b"\0" * 4, b"\0" * 4, b"", b"", b"\x06"]]
dbt = bytearray(512); dbt[0:4] = (2).to_bytes(4, "little"); dbt[16] = 3
dbt += b"memo text\x1a\x1a"
db3 = [(b"NCHTO", "C", 6, 0), (b"NOTE", "M", 10, 0)]
db7 = [(b"DESIGNATION", "C", 8, 0), (b"QTY", "I", 4, 0), (b"ID", "+", 4, 0), (b"PRICE", "O", 8, 0),
       (b"WHEN", "@", 8, 0), (b"NOTE", "M", 10, 0)]
db7_rows = [[b"bolt", b"\x7f\xff\xff\xfb", b"\x80\0\0\x01", b"\x3f\xd6" + b"\xff" * 6,
             b"\xc2\xcb\x7c\x5e\x52\x4a\x50\x00", b"         1"]]
others = [
    table(0x03, gis, gis_rows),
    table(0x03, gis, gis_rows, after=b""),
    table(0x03, gis, gis_rows, after=b"\r   "),
    table(0x03, gis, gis_rows, flag=b"\0"),
    table(0x32, vfp, vfp_rows, after=b"\r" + b"\0" * 263) + MEMO + bytes(fpt),
    table(0x83, db3, [[b"abc", b"         1"], [b"d", b""]]) + MEMO + bytes(dbt),
    table(0x8C, db7, db7_rows, size=48) + MEMO + bytes(dbt),
]
for i, seed in enumerate(seeds + others, 2):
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
