// Small builders for annotated netlink byte fixtures.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixtures {

using Blob = std::vector<std::byte>;

template <class T>
Blob raw(const T& value) {
  Blob out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

inline Blob bytes(std::initializer_list<int> values) {
  Blob out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

inline Blob cat(std::initializer_list<Blob> parts) {
  Blob out;
  for (const Blob& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline void pad4(Blob& blob) {
  while (blob.size() % 4 != 0) blob.push_back(std::byte{0});
}

// One attribute: 4-byte header, payload, padding to 4.
inline Blob attr(uint16_t type, const Blob& payload) {
  Blob out = raw(static_cast<uint16_t>(4 + payload.size()));
  Blob typeBytes = raw(type);
  out.insert(out.end(), typeBytes.begin(), typeBytes.end());
  out.insert(out.end(), payload.begin(), payload.end());
  pad4(out);
  return out;
}

inline Blob u32(uint32_t value) { return raw(value); }
inline Blob str(const std::string& text) {
  Blob out(text.size() + 1);
  std::memcpy(out.data(), text.c_str(), text.size() + 1);
  return out;
}
inline Blob ipv4(int a, int b, int c, int d) { return bytes({a, b, c, d}); }

// One netlink message: header with the given fields, then the payload, padded to 4.
inline Blob message(uint16_t type, uint16_t flags, uint32_t sequence, uint32_t portId, const Blob& payload) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<uint32_t>(sizeof header + payload.size());
  header.nlmsg_type = type;
  header.nlmsg_flags = flags;
  header.nlmsg_seq = sequence;
  header.nlmsg_pid = portId;
  Blob out = cat({raw(header), payload});
  pad4(out);
  return out;
}

inline Blob done(uint32_t sequence, uint32_t portId) {
  return message(NLMSG_DONE, NLM_F_MULTI, sequence, portId, u32(0));
}

// The payload of an RTM_NEWNSID message: rtgenmsg, padded to 4, then `attributes`.
inline Blob namespaceIdPayload(const Blob& attributes) {
  Blob header = raw(rtgenmsg{});
  pad4(header);
  return cat({header, attributes});
}

// A test name for a parameterised case, from its `name` field: anything but letters and digits
// becomes '_'.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};

}  // namespace fixtures
