#!/bin/sh
# Draws the program's icons with ImageMagick and writes them as XPM
# sources: toolbar images 24x24 (drawn at 96x96), folder images 16x16
# (drawn at 64x64). Run from this directory after changing a drawing.
set -eu

ENV_FILL='#f6f3e8'
ENV_LINE='#4d4d4d'
GREEN='#2f9e44'
BLUE='#1c6fd1'
RED='#d03030'

# icon NAME SIZE DRAW...: draws on a transparent canvas of 4 x SIZE.
icon() {
  name=$1; size=$2; shift 2
  big=$((size * 4))
  convert -size ${big}x${big} xc:none "$@" \
    -filter Box -resize ${size}x${size} \
    -channel A -threshold 45% +channel -colors 40 \
    xpm:- | sed -e "s/^static .*char \*.*/static const char *${name}_xpm[] = {/" \
    > "${name}.xpm"
}

envelope() { # x0 y0 x1 y1: a closed envelope
  echo "fill $ENV_FILL stroke $ENV_LINE stroke-width 5 roundrectangle $1,$2 $3,$4 5,5
        fill none polyline $1,$2 $(( ($1 + $3) / 2 )),$(( ($2 + $4) / 2 + 6 )) $3,$2"
}

icon stock_mail_receive 24 -draw "$(envelope 8 40 74 88)" \
  -draw "fill $GREEN stroke #1e6b2d stroke-width 3 polygon 62,6 80,6 80,30 92,30 71,52 50,30 62,30"
icon stock_mail_receive_all 24 -draw "$(envelope 22 22 86 62)" -draw "$(envelope 8 44 72 88)" \
  -draw "fill $GREEN stroke #1e6b2d stroke-width 3 polygon 66,4 82,4 82,26 93,26 74,46 55,26 66,26"
icon stock_mail_send 24 -draw "$(envelope 6 34 70 82)" \
  -draw "fill $BLUE stroke #12477f stroke-width 3 polygon 52,18 72,18 72,6 92,28 72,50 72,38 52,38"
icon stock_mail_compose 24 \
  -draw "fill white stroke $ENV_LINE stroke-width 5 polygon 14,8 60,8 76,24 76,90 14,90" \
  -draw "fill none stroke #9a9a9a stroke-width 4 line 24,34 64,34 line 24,48 64,48 line 24,62 52,62" \
  -draw "fill #f0b429 stroke #7a5a10 stroke-width 3 polygon 84,30 94,40 54,80 40,86 46,72" \
  -draw "fill #4d4d4d stroke none polygon 40,86 46,72 54,80"
icon stock_mail_reply 24 -draw "$(envelope 26 40 90 88)" \
  -draw "fill $BLUE stroke #12477f stroke-width 3 path 'M 6,26 L 30,6 L 30,18 C 56,18 70,28 72,48 C 62,36 50,34 30,34 L 30,46 Z'"
icon stock_mail_reply_to_all 24 -draw "$(envelope 30 44 92 90)" \
  -draw "fill #7fb2ee stroke #12477f stroke-width 3 path 'M 2,22 L 22,4 L 22,14 C 48,14 62,22 66,40 C 56,30 44,28 22,28 L 22,40 Z'" \
  -draw "fill $BLUE stroke #12477f stroke-width 3 path 'M 14,34 L 36,16 L 36,26 C 60,26 74,36 76,54 C 66,44 54,42 36,42 L 36,52 Z'"
icon stock_mail_forward 24 -draw "$(envelope 6 40 70 88)" \
  -draw "fill $BLUE stroke #12477f stroke-width 3 path 'M 90,26 L 66,6 L 66,18 C 40,18 26,28 24,48 C 34,36 46,34 66,34 L 66,46 Z'"
icon stock_close 24 \
  -draw "fill none stroke $RED stroke-width 16 stroke-linecap round line 22,22 74,74 line 74,22 22,74"
icon stock_exec 24 \
  -draw "fill #f0b429 stroke #8a6400 stroke-width 4 polygon 56,4 18,54 44,54 34,92 78,36 52,36 64,4"
icon stock_down_arrow 24 \
  -draw "fill $BLUE stroke #12477f stroke-width 4 polygon 36,8 60,8 60,44 82,44 48,84 14,44 36,44"
icon stock_preferences 24 \
  -draw "fill none stroke #555555 stroke-width 7 stroke-linecap round line 14,22 82,22 line 14,48 82,48 line 14,74 82,74" \
  -draw "fill #e0e0e0 stroke #333333 stroke-width 4 roundrectangle 28,12 44,32 3,3 roundrectangle 56,38 72,58 3,3 roundrectangle 20,64 36,84 3,3"
icon stock_properties 24 \
  -draw "fill #7fb2ee stroke #12477f stroke-width 4 circle 48,30 48,12" \
  -draw "fill $BLUE stroke #12477f stroke-width 4 path 'M 14,90 C 14,62 30,52 48,52 C 66,52 82,62 82,90 Z'"

FOLDER_FILL='#f2c14e'
FOLDER_LINE='#8a6400'
icon dir_close 16 \
  -draw "fill $FOLDER_FILL stroke $FOLDER_LINE stroke-width 4 polygon 4,12 24,12 30,20 60,20 60,54 4,54"
icon dir_open 16 \
  -draw "fill #d9a630 stroke $FOLDER_LINE stroke-width 4 polygon 4,12 24,12 30,20 56,20 56,30 4,30" \
  -draw "fill $FOLDER_FILL stroke $FOLDER_LINE stroke-width 4 polygon 4,54 14,28 62,28 52,54"
icon inbox 16 \
  -draw "fill #dfe9f5 stroke #3a5f8a stroke-width 4 polygon 4,34 16,34 22,42 42,42 48,34 60,34 60,58 4,58" \
  -draw "fill $BLUE stroke #12477f stroke-width 3 polygon 26,2 38,2 38,18 48,18 32,36 16,18 26,18"
icon outbox 16 \
  -draw "fill #dfe9f5 stroke #3a5f8a stroke-width 4 polygon 4,34 16,34 22,42 42,42 48,34 60,34 60,58 4,58" \
  -draw "fill $GREEN stroke #1e6b2d stroke-width 3 polygon 26,36 38,36 38,20 48,20 32,2 16,20 26,20"
icon trash 16 \
  -draw "fill #b8b8b8 stroke #4d4d4d stroke-width 4 polygon 12,18 52,18 48,60 16,60" \
  -draw "fill #9a9a9a stroke #4d4d4d stroke-width 4 roundrectangle 6,10 58,18 2,2 roundrectangle 24,4 40,10 2,2" \
  -draw "fill none stroke #6d6d6d stroke-width 3 line 24,26 25,52 line 32,26 32,52 line 40,26 39,52"
