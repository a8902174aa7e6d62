#!/bin/sh
# The expert's version: `ip -d link` already names the peer's namespace (link-netns), so one batch
# per veth asks that namespace for its links, addresses and routes.
ip -4 addr show
ip -o -d link show | sed -n 's/.* link-netns \([^ ]*\) .* veth .*/\1/p' | while read -r ns; do
  printf 'link show\naddr show\nroute show\n' | ip -4 -n "$ns" -b -
done
ip route show
