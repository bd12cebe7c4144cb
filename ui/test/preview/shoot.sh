#!/bin/sh
# shoot.sh URL OUT.png [WIDTHxHEIGHT]
size=${3:-1000,700}
exec chromium --headless --no-sandbox --disable-gpu --disable-background-networking --hide-scrollbars \
  --virtual-time-budget=3000 --window-size="$size" --screenshot="$2" "$1" 2>/dev/null
