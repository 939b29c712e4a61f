#!/usr/bin/env bash
# The icon files are what ui/icons/draw_icon.py draws, byte for byte, and
# win32/disc.ico holds what Windows looks for, as ImageMagick reads it: the
# 16-colour 32 x 32 and 16 x 16 images, and 48 x 48 and 256 x 256 in full
# colour with soft edges, the largest as PNG.
#
#   tests/draw_icon_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

python3 "$source_dir/ui/icons/draw_icon.py" --into "$out"
for file in ui/icons/disc-16.xpm ui/icons/disc-32.xpm win32/disc.ico; do
  cmp -s "$out/$(basename "$file")" "$source_dir/$file" ||
    fail "$file is not what ui/icons/draw_icon.py draws: run it and commit what it writes"
done

ico="$source_dir/win32/disc.ico"
# Format, size and the number of distinct alpha values (2: only on and off).
images=""
for index in 0 1 2 3 4; do
  description=$(identify -format '%m %wx%h' "$ico[$index]" 2>/dev/null) || break
  alphas=$(convert "$ico[$index]" -alpha extract -format '%k' info:)
  colours=$(convert "$ico[$index]" -alpha off -format '%k' info:)
  images+="$description alphas=$alphas ${colours}c;"
  case "$description" in
    "ICO 32x32" | "ICO 16x16")
      [ "$alphas" -eq 2 ] && [ "$colours" -le 16 ] ||
        fail "$description: not 16 colours with a plain mask ($colours colours, $alphas alpha values)" ;;
    "ICO 48x48" | "PNG 256x256")
      [ "$alphas" -gt 2 ] && [ "$colours" -gt 16 ] ||
        fail "$description: not full colour with soft edges ($colours colours, $alphas alpha values)" ;;
  esac
done
sizes=$(echo "$images" | tr ';' '\n' | awk 'NF {print $1, $2}' | tr '\n' ',')
[ "$sizes" = "ICO 32x32,ICO 16x16,ICO 48x48,PNG 256x256," ] ||
  fail "win32/disc.ico holds $images not the 32, 16, 48 and 256 pixel images"
echo "win32/disc.ico: $images"
