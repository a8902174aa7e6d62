// Network set-ups that tests of several files build in their sandboxes (shell, run with set -e). The
// reports they give are under tests/expected/.
#pragma once

#include <string>

namespace topologies {

// lo up; veth0 (index 2 here) with its peer veth1 in ns1.
inline const std::string vethToNs1 =
    "ip link set lo up\n"
    "ip netns add ns1\n"
    "ip link add veth0 type veth peer name veth1 netns ns1\n"
    "ip link set veth0 address 7a:1b:2c:3d:4e:5f up\n"
    "ip addr add 10.200.0.1/24 dev veth0\n"
    "ip -n ns1 addr add 10.200.0.2/24 dev veth1\n"
    "ip -n ns1 link set veth1 up\n";

// The host's own side of the larger set-ups: lo up, and a bridge br0 with 192.0.2.5/24 and the
// default route through 192.0.2.1.
inline const std::string bridgeHost =
    "ip link set lo up\n"
    "ip link add br0 type bridge\n"
    "ip link set br0 address 02:00:00:00:00:01 up\n"
    "ip addr add 192.0.2.5/24 dev br0\n"
    "ip route add default via 192.0.2.1 dev br0 onlink\n";

}  // namespace topologies
