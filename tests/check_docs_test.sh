#!/usr/bin/env bash
# scripts/check-docs on a small tree of its own: it passes links and pictures
# that are there, and names each one that is not, with its file and line.
#
#   tests/check_docs_test.sh PATH/TO/check-docs
set -euo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs/more"
printf 'PNG' > "$tree/docs/shot.png"
printf 'text' > "$tree/LICENSE"

cat > "$tree/README.md" <<'DOC'
# A tree

![A picture](docs/shot.png) and [the guide](docs/guide.md), [its part](docs/guide.md#what-it-is-and-isnt),
[the licence](LICENSE), [a folder](docs/more/), [the web](https://example.invalid/x.png),
[below](#a-tree) and <img src="docs/shot.png" alt="">.

```sh
cat [not a link](missing.md)
```

`[not a link either](missing.md)`
DOC
cat > "$tree/docs/guide.md" <<'DOC'
# Guide

## What it is, and isn't

![Back up](shot.png) [the README](../README.md#a-tree)

## What it is, and isn't
[the second](#what-it-is-and-isnt-1)
DOC

fail() { echo "FAILED: $*" >&2; exit 1; }

"$check" "$tree" > "$tree/out" 2>&1 || fail "a tree whose links are all there was refused: $(cat "$tree/out")"

# Each line below breaks one rule, and must be named.
cat >> "$tree/docs/guide.md" <<'DOC'
![Gone](gone.png)
[a missing file](nothing.md)
[a missing part](#nowhere) [another file's missing part](../README.md#nowhere)
![Not a picture](../LICENSE)
DOC
if "$check" "$tree" > "$tree/out" 2>&1; then fail "broken links passed"; fi
for expected in "docs/guide.md:9: the picture gone.png names docs/gone.png, which is missing" \
                "docs/guide.md:10: the link nothing.md names docs/nothing.md, which is missing" \
                "docs/guide.md:11: the link #nowhere: docs/guide.md has no heading #nowhere" \
                "docs/guide.md:11: the link ../README.md#nowhere: README.md has no heading #nowhere" \
                "docs/guide.md:12: the picture ../LICENSE is no picture file"; do
  grep -q -x -F "$expected" "$tree/out" || fail "not named: $expected; said: $(cat "$tree/out")"
done
[ "$(grep -c ': the ' "$tree/out")" -eq 5 ] || fail "more faults named than planted: $(cat "$tree/out")"
echo "check-docs names every broken link and picture"
