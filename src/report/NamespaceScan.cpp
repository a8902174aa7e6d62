// Walking /var/run/netns/ one namespace at a time, always coming back to the starting namespace.
#include "report/NamespaceScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "kernel/Queries.h"
#include "report/Output.h"
#include "report/PeerReport.h"
#include "report/Text.h"

namespace report {

namespace {

// Closes the entry's handle, then switches the thread back into the starting namespace: every path
// after a successful switch into an entry comes through here, in this order.
util::Status leaveNamespace(kernel::NamespaceHandle& nsHandle, const kernel::NamespaceHandle& origNS) {
  (void)nsHandle.close();
  return origNS.switchInto();
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

util::Result<std::vector<std::string>> listNamespaceEntries(std::string_view directory) {
  std::string path(directory);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return util::systemError(errno);
  std::vector<std::string> names;
  int failure = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      failure = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status = {};
    if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      failure = errno;
      break;
    }
    names.emplace_back(name);
  }
  ::closedir(dir);
  if (failure != 0) return util::systemError(failure);
  // std::string compares through char_traits<char>, which orders bytes as unsigned values.
  std::sort(names.begin(), names.end());
  return names;
}

const kernel::LinkRecord* findPeer(const kernel::LinkRecord& attrs, const std::vector<kernel::LinkRecord>& remoteLinks,
                                   const kernel::NamespaceHandle& entered, const ReportContext& context) {
  std::optional<int32_t> originId;  // what the entered namespace calls the starting one; -1: nothing
  auto idOfOrigin = [&] {
    if (!originId) {
      auto id = kernel::findNamespaceId(context.origNS.fd(), context.transport);
      originId = id ? *id : -1;
    }
    return *originId;
  };
  for (const kernel::LinkRecord& rl : remoteLinks) {
    if (rl.kind != "veth" || rl.parentIndex != static_cast<uint32_t>(attrs.index)) continue;
    if (!rl.linkNetnsId) {
      auto same = entered.sameNamespaceAs(context.origNS);
      if (same && *same) return &rl;
    } else if (int32_t id = idOfOrigin(); id != -1 && id == *rl.linkNetnsId) {
      return &rl;
    }
  }
  return nullptr;
}

util::Status scanForPeer(const kernel::LinkRecord& attrs, const ReportContext& context, std::string_view directory) {
  const style::Styles& styles = context.styles;
  print(infoLine(styles, "Veth interface"));
  bool peerFound = false;

  auto entries = listNamespaceEntries(directory);
  if (!entries) {
    print(infoLine(styles, "Could not scan netns dir"));
  } else {
    for (const std::string& entry : *entries) {
      auto nsHandle = kernel::NamespaceHandle::openPath(joinPath(directory, entry));
      if (!nsHandle || !nsHandle->switchInto()) continue;  // not entered: the handle closes itself
      if (auto remoteLinks = kernel::listLinks(context.transport)) {
        if (const kernel::LinkRecord* rl = findPeer(attrs, *remoteLinks, *nsHandle, context)) {
          printPeerReport(entry, *rl, *remoteLinks, context);
          peerFound = true;
        }
      }
      if (auto back = leaveNamespace(*nsHandle, context.origNS); !back) return back;
      if (peerFound) break;
    }
  }
  if (!peerFound) print(infoLine(styles, "Peer not found — may be deleted or hidden"));
  return util::Ok{};
}

}  // namespace report
