#!/usr/bin/env bash
# Draws the installer's artwork with ImageMagick: the program icon (128), the picture of the
# frame's left panel (137: 87 x 171, 256 colours) and the flags of the language box
# (141-157: 18 x 12, 24-bit). Run it again to remake them; the build uses the files.
set -euo pipefail
cd "$(dirname "$0")"

# Icon: a marquetry of four tiles, 32 x 32 and 16 x 16.
convert -size 32x32 xc:none \
  -fill '#8B5A2B' -draw 'rectangle 2,2 15,15' -fill '#DEB887' -draw 'rectangle 16,2 29,15' \
  -fill '#DEB887' -draw 'rectangle 2,16 15,29' -fill '#8B5A2B' -draw 'rectangle 16,16 29,29' \
  -stroke '#3B2410' -fill none -draw 'rectangle 2,2 29,29' icon32.png
convert icon32.png -resize 16x16 icon16.png
convert icon32.png icon16.png -compress none icon.ico
rm icon32.png icon16.png

# The picture: a vertical gradient with a diamond inlay, 256 colours, uncompressed BMP3.
convert -size 87x171 gradient:'#F4E3C1'-'#8B5A2B' \
  -fill '#FFFFFF' -stroke '#3B2410' -draw 'polygon 43,40 70,85 43,130 16,85' \
  -fill '#8B5A2B' -draw 'polygon 43,60 58,85 43,110 28,85' \
  -colors 256 -type Palette -compress none BMP3:picture.bmp

# Flags, by icon number: horizontal or vertical stripes.
flag() { # number orientation colours...
  local n=$1 o=$2; shift 2
  local count=$# i=0 args=()
  for c in "$@"; do
    if [ "$o" = h ]; then
      args+=(-fill "$c" -draw "rectangle 0,$((i * 12 / count)) 17,$(((i + 1) * 12 / count - 1))")
    else
      args+=(-fill "$c" -draw "rectangle $((i * 18 / count)),0 $(((i + 1) * 18 / count - 1)),11")
    fi
    i=$((i + 1))
  done
  convert -size 18x12 xc:white "${args[@]}" -type TrueColor -define bmp:format=bmp3 \
    -compress none "flags/$n.ico"
}
flag 141 h '#000000' '#DD0000' '#FFCE00'   # German
flag 142 h '#C60C30' '#FFFFFF' '#C60C30'   # Danish (simplified)
flag 143 h '#AA151B' '#F1BF00' '#AA151B'   # Spanish
flag 144 v '#0055A4' '#FFFFFF' '#EF4135'   # French
flag 145 h '#012169' '#FFFFFF' '#C8102E'   # English (simplified)
flag 146 v '#009246' '#FFFFFF' '#CE2B37'   # Italian
flag 147 h '#AE1C28' '#FFFFFF' '#21468B'   # Dutch
flag 148 v '#006600' '#FF0000' '#FF0000'   # Portuguese
flag 149 h '#E30A17' '#FFFFFF' '#E30A17'   # Turkish (simplified)
flag 150 h '#FFFFFF' '#00966E' '#D62612'   # Bulgarian
flag 151 v '#002B7F' '#FCD116' '#CE1126'   # Romanian
flag 152 h '#DE2910' '#DE2910' '#FFDE00'   # Chinese (simplified)
flag 153 h '#FFFFFF' '#D7141A' '#11457E'   # Czech (simplified)
flag 154 h '#BA0C2F' '#00205B' '#BA0C2F'   # Norwegian (simplified)
flag 155 h '#0D5EAF' '#FFFFFF' '#0D5EAF' '#FFFFFF'   # Greek (simplified)
flag 156 h '#FFFFFF' '#DC143C'             # Polish
flag 157 h '#FFFFFF' '#0038B8' '#FFFFFF'   # Hebrew (simplified)
