#!/usr/bin/env bash
# Builds the key decoder's libFuzzer target with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer and runs it for a bounded number of inputs.
# Usage: run_key_fuzz.sh SOURCE_DIR WORK_DIR [RUNS]
set -euo pipefail
src="$1" work="$2" runs="${3:-200000}"
mkdir -p "$work/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$src" $(pkg-config --cflags termkey) \
  "$src/frontends/terminal/key_decoder.cpp" "$src/tests/terminal/key_decoder_fuzz.cpp" \
  $(pkg-config --libs termkey) -o "$work/key_decoder_fuzz"
# Seeds: the sequences a terminal sends, each after a chunk byte of its length.
seed() { printf "$2" > "$work/corpus/$1"; }
seed csi '\x03\x1b[D'
seed ss3 '\x03\x1bOC'
seed mod '\x46\x1b[1;5D'
seed split '\x01\x1b\x02[1\x42;5D'
seed lone '\x01\x1b\x41x'
seed mouse '\x09\x1b[<0;1;1M'
seed paste '\x0c\x1b[200~ab\x1b[201~'
# Sub-parameters with large numbers once crashed libtermkey.
seed subparams 'a\x1b[202147448:2147448:949672u'
# libtermkey is not instrumented, so the fuzzer cannot see its branches; a
# dictionary of the pieces of terminal sequences leads it there instead.
cat > "$work/keys.dict" <<'DICT'
"\x1b["
"\x1bO"
"\x1bP"
"\x1b]"
"\x1b\\"
"\x07"
"\x9c"
";"
":"
"~"
"u"
"M"
"R"
"y"
"$"
"<"
"?"
"999999999"
"2147483648"
"4294967296"
DICT
UBSAN_OPTIONS=halt_on_error=1 "$work/key_decoder_fuzz" -runs="$runs" -seed=1 -max_len=512 \
  -rss_limit_mb=1024 -dict="$work/keys.dict" "$work/corpus"
