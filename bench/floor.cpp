// The floor: the kernel work the report has to do and nothing else. The same requests, one socket
// per query, the same directory listing and namespace visits stopping at the same match; messages
// are parsed only as far as choosing the next request needs, and nothing is printed.
#include <dirent.h>
#include <fcntl.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t sequence = 0;
alignas(4) unsigned char buffer[65536];

struct Link {
  int32_t index = 0;
  uint32_t parent = 0;
  bool veth = false;
  bool otherNamespace = false;
  int32_t netnsId = -1;
};

// Sends one request and hands every message of the reply to `each` until DONE, ERROR or a
// message without NLM_F_MULTI.
template <class Each>
void query(uint16_t type, uint16_t flags, const void* body, size_t bodySize, const nlattr* attribute,
           uint32_t value, Each each) {
  alignas(4) unsigned char request[64] = {};
  auto* header = reinterpret_cast<nlmsghdr*>(request);
  size_t size = NLMSG_HDRLEN + NLMSG_ALIGN(bodySize);
  std::memcpy(request + NLMSG_HDRLEN, body, bodySize);
  if (attribute != nullptr) {
    std::memcpy(request + size, attribute, sizeof *attribute);
    std::memcpy(request + size + NLA_HDRLEN, &value, sizeof value);
    size += NLA_HDRLEN + sizeof value;
  }
  header->nlmsg_len = static_cast<uint32_t>(size);
  header->nlmsg_type = type;
  header->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  header->nlmsg_seq = ++sequence;

  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  sendto(fd, request, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  for (bool more = true; more;) {
    ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    auto left = static_cast<int>(received);
    for (auto* m = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
      if (m->nlmsg_type == NLMSG_DONE || m->nlmsg_type == NLMSG_ERROR) {
        more = false;
        break;
      }
      if (m->nlmsg_type == type - 2) each(m);  // RTM_GETx answers with RTM_NEWx
      if ((m->nlmsg_flags & NLM_F_MULTI) == 0) {
        more = false;
        break;
      }
    }
  }
  close(fd);
}

const nlattr extMask{static_cast<uint16_t>(NLA_HDRLEN + 4), IFLA_EXT_MASK};
const nlattr netnsFd{static_cast<uint16_t>(NLA_HDRLEN + 4), NETNSA_FD};

std::vector<Link> links() {
  std::vector<Link> out;
  ifinfomsg body{};
  query(RTM_GETLINK, NLM_F_DUMP, &body, sizeof body, &extMask, RTEXT_FILTER_VF, [&](nlmsghdr* m) {
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(m));
    Link link;
    link.index = info->ifi_index;
    int left = static_cast<int>(IFLA_PAYLOAD(m));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
      if (a->rta_type == IFLA_LINK) std::memcpy(&link.parent, RTA_DATA(a), 4);
      if (a->rta_type == IFLA_LINK_NETNSID) link.otherNamespace = true, std::memcpy(&link.netnsId, RTA_DATA(a), 4);
      if (a->rta_type == IFLA_LINKINFO) {
        int inner = static_cast<int>(RTA_PAYLOAD(a));
        for (auto* k = static_cast<rtattr*>(RTA_DATA(a)); RTA_OK(k, inner); k = RTA_NEXT(k, inner)) {
          if (k->rta_type == IFLA_INFO_KIND) link.veth = std::strcmp(static_cast<char*>(RTA_DATA(k)), "veth") == 0;
        }
      }
    }
    out.push_back(link);
  });
  return out;
}

void addresses() {
  ifaddrmsg body{};
  body.ifa_family = AF_INET;
  query(RTM_GETADDR, NLM_F_DUMP, &body, sizeof body, nullptr, 0, [](nlmsghdr*) {});
}

// The route dump, then one link lookup per selected route, index 0 for a route without an output
// device.
void routes() {
  std::vector<uint32_t> devices;
  rtmsg body{};
  body.rtm_family = AF_INET;
  query(RTM_GETROUTE, NLM_F_DUMP, &body, sizeof body, nullptr, 0, [&](nlmsghdr* m) {
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(m));
    if (route->rtm_family != AF_INET || (route->rtm_flags & RTM_F_CLONED) || route->rtm_table != RT_TABLE_MAIN) return;
    uint32_t device = 0;
    int left = static_cast<int>(RTM_PAYLOAD(m));
    for (auto* a = RTM_RTA(route); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
      if (a->rta_type == RTA_OIF) device = *static_cast<uint32_t*>(RTA_DATA(a));
    }
    devices.push_back(device);
  });
  for (uint32_t device : devices) {
    ifinfomsg lookup{};
    lookup.ifi_index = static_cast<int>(device);
    query(RTM_GETLINK, NLM_F_ACK, &lookup, sizeof lookup, &extMask, RTEXT_FILTER_VF, [](nlmsghdr*) {});
  }
}

int32_t namespaceId(int fd) {
  int32_t id = -1;
  rtgenmsg body{};
  query(RTM_GETNSID, 0, &body, sizeof body, &netnsFd, static_cast<uint32_t>(fd), [&](nlmsghdr* m) {
    int left = static_cast<int>(m->nlmsg_len - NLMSG_LENGTH(NLMSG_ALIGN(sizeof(rtgenmsg))));
    auto* a = reinterpret_cast<rtattr*>(static_cast<char*>(NLMSG_DATA(m)) + NLMSG_ALIGN(sizeof(rtgenmsg)));
    for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
      if (a->rta_type == NETNSA_NSID) std::memcpy(&id, RTA_DATA(a), 4);
    }
  });
  return id;
}

void scan(const Link& local, int origin) {
  std::vector<std::string> names;
  DIR* dir = opendir("/var/run/netns/");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat status;
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    if (setns(fd, CLONE_NEWNET) != 0) {
      close(fd);
      continue;
    }
    std::vector<Link> remote = links();
    bool found = false;
    int32_t originId = -2;
    for (const Link& link : remote) {
      if (!link.veth || link.parent != static_cast<uint32_t>(local.index)) continue;
      if (link.otherNamespace) {
        if (originId == -2) originId = namespaceId(origin);
        if (originId == -1 || originId != link.netnsId) continue;
      } else {
        continue;  // the other end lives here; the benchmark's namespaces are never the starting one
      }
      found = true;
      break;
    }
    if (found) {
      addresses();  // the peer's
      for (size_t i = 0; i < remote.size(); ++i) addresses();
      routes();
    }
    close(fd);
    setns(origin, CLONE_NEWNET);
    if (found) break;
  }
}

}  // namespace

int main() {
  // The program first asks which thread /proc takes it for.
  char seen[64];
  if (readlink("/proc/thread-self", seen, sizeof seen) < 0) return 1;
  std::string self = "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) + "/ns/net";
  int origin = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  for (const Link& link : links()) {
    addresses();
    if (link.veth) scan(link, origin);
  }
  routes();
  close(origin);
  return 0;
}
