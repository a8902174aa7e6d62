#!/bin/sh
# What a user would type without crossns: for each veth, walk the named namespaces in byte order
# with `ip -n NS -d link` until the peer shows, then list that namespace's addresses and routes.
export LC_ALL=C
ip -4 addr show
ip -o -d link show | while read -r number name rest; do
  case "$rest" in *" veth "*) ;; *) continue ;; esac
  index=${number%:}
  for ns in /var/run/netns/*; do
    [ -e "$ns" ] || continue
    ns="${ns##*/}"
    if ip -n "$ns" -o -d link show | grep -q "@if$index: .* veth "; then
      echo "peer of ${name%%@*} in $ns"
      ip -n "$ns" -4 addr show
      ip -n "$ns" route show
      break
    fi
  done
done
ip route show
