// The layout of a reply-fuzzing input, shared by the fuzz target and the corpus recorder:
//   u8 query, u32 sequence, u32 own port id, then datagrams as (u32 sender port, u16 length, bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace fuzzinput {

enum Query : uint8_t { links, addresses, routes, linkByIndex, namespaceId, queryCount };

struct Datagram {
  uint32_t sender = 0;
  std::vector<std::byte> bytes;
};

struct Input {
  Query query = links;
  uint32_t sequence = 0;
  uint32_t port = 0;
  std::vector<Datagram> datagrams;
};

inline std::vector<std::byte> encode(const Input& input) {
  std::vector<std::byte> out;
  auto put = [&](const void* data, size_t size) {
    auto p = static_cast<const std::byte*>(data);
    out.insert(out.end(), p, p + size);
  };
  put(&input.query, 1);
  put(&input.sequence, 4);
  put(&input.port, 4);
  for (const Datagram& d : input.datagrams) {
    auto length = static_cast<uint16_t>(d.bytes.size());
    put(&d.sender, 4);
    put(&length, 2);
    put(d.bytes.data(), length);
  }
  return out;
}

// Reads as much as the bytes hold; a cut-off datagram takes what is left.
inline Input decode(std::span<const std::byte> data) {
  Input input;
  auto take = [&](void* to, size_t size) {
    size_t n = std::min(size, data.size());
    std::memset(to, 0, size);
    if (n > 0) std::memcpy(to, data.data(), n);
    data = data.subspan(n);
  };
  uint8_t query = 0;
  take(&query, 1);
  input.query = static_cast<Query>(query % queryCount);
  take(&input.sequence, 4);
  take(&input.port, 4);
  while (!data.empty() && input.datagrams.size() < 64) {
    Datagram d;
    uint16_t length = 0;
    take(&d.sender, 4);
    take(&length, 2);
    size_t n = std::min<size_t>(length, data.size());
    d.bytes.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    data = data.subspan(n);
    input.datagrams.push_back(std::move(d));
  }
  return input;
}

}  // namespace fuzzinput
