#!/usr/bin/env bash
# scripts/check-layers on a small tree of its own: it passes the includes the
# layers allow and names each one they do not.
#
#   tests/check_layers_test.sh PATH/TO/check-layers
set -euo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/docs"
cat > "$tree/docs/design.md" <<'TABLE'
# A tree

## Layout

| Layer | Folder | What |
|---|---|---|
| 2 | `front/` | the top |
| 1 | `left/` | one room |
| 1 | `right/` | another room beside it |
| 0 | `system/` | the system |
| | `tests/` | no room |

## Next
TABLE
mkdir -p "$tree"/{front,left,right,system,tests}
printf '#include "left/a.h"\n#include "right/b.h"\n#include "system/s.h"\n#include <vector>\n' > "$tree/front/main.cc"
printf '#include "left/a.h"\n#include "system/s.h"\n' > "$tree/left/a.cc"
printf '#pragma once\n' > "$tree/left/a.h"
printf '#pragma once\n' > "$tree/right/b.h"
printf '#pragma once\n#include <unistd.h>\n' > "$tree/system/s.h"
# A test beside the code may use anything.
printf '#include "front/x.h"\n#include "tests/t.h"\n#include <sys/stat.h>\n' > "$tree/left/a_test.cc"

fail() { echo "FAILED: $*" >&2; exit 1; }

"$check" "$tree" > "$tree/out" 2>&1 || fail "a tree that keeps to its layers was refused: $(cat "$tree/out")"

# Each include below breaks one rule; each must be named with its file and line.
printf '#include "left/a.h"\n#include "front/x.h"\n' > "$tree/left/up.cc"        # a room above
printf '#include "left/a.h"\n' > "$tree/right/beside.cc"                          # a room beside
printf '#include "tests/t.h"\n' > "$tree/right/tests.cc"                          # no room
printf '#include <vector>\n#include <sys/stat.h>\n' > "$tree/left/system.cc"    # the system's own
mkdir "$tree/extra" && printf '#pragma once\n' > "$tree/extra/e.h"                  # a room with no row
if "$check" "$tree" > "$tree/out" 2>&1; then fail "upward includes passed: $(cat "$tree/out")"; fi
for expected in \
    "left/up.cc:2: includes front/x.h: front/ (layer 2) is above left/ (layer 1)" \
    "right/beside.cc:1: includes left/a.h: left/ (layer 1) is beside right/ (layer 1)" \
    "right/tests.cc:1: includes tests/t.h, but tests/ is no room" \
    "left/system.cc:2: includes <sys/stat.h>, a header of the system's own" \
    "extra/ holds code but has no row"; do
  grep -qF "$expected" "$tree/out" || fail "no line '$expected' in: $(cat "$tree/out")"
done
[ "$(grep -c ': includes ' "$tree/out")" -eq 4 ] || fail "more than the four faults: $(cat "$tree/out")"
echo "check-layers names every include above, beside or outside its room, and every room with no row"
