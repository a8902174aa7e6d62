// The layout of recorded replies, shared by the fuzz target, the corpus recorder and the unit tests.
// One query's answer:  u8 query, u32 sequence, u32 own port id, then datagrams as
//                      (u32 sender port, u16 length, bytes) to the end, at most 64 of them.
// A transcript, the answers to several queries in the order they were asked: each prefixed with
// its u32 size.
// One reply payload for the attribute target: u8 parser, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "ScriptedTransport.h"

namespace transcripts {

enum Query : uint8_t { links, addresses, routes, linkByIndex, namespaceId, queryCount };

// The parser a payload of the attribute target goes to; any higher value walks the attributes alone.
enum Parser : uint8_t { linkParser, addressParser, routeParser, namespaceIdParser, parserCount };

struct Input {
  Query query = links;
  scripted::Answer answer;
};

inline void put(std::vector<std::byte>& out, const void* data, size_t size) {
  auto p = static_cast<const std::byte*>(data);
  out.insert(out.end(), p, p + size);
}

inline std::vector<std::byte> encode(const Input& input) {
  std::vector<std::byte> out;
  put(out, &input.query, 1);
  put(out, &input.answer.sequence, 4);
  put(out, &input.answer.port, 4);
  for (const scripted::Datagram& d : input.answer.datagrams) {
    auto length = static_cast<uint16_t>(d.bytes.size());
    put(out, &d.sender, 4);
    put(out, &length, 2);
    put(out, d.bytes.data(), length);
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
  take(&input.answer.sequence, 4);
  take(&input.answer.port, 4);
  while (!data.empty() && input.answer.datagrams.size() < 64) {
    scripted::Datagram d;
    uint16_t length = 0;
    take(&d.sender, 4);
    take(&length, 2);
    size_t n = std::min<size_t>(length, data.size());
    d.bytes.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    data = data.subspan(n);
    input.answer.datagrams.push_back(std::move(d));
  }
  return input;
}

inline std::vector<std::byte> encodeTranscript(const std::vector<Input>& inputs) {
  std::vector<std::byte> out;
  for (const Input& input : inputs) {
    std::vector<std::byte> one = encode(input);
    auto size = static_cast<uint32_t>(one.size());
    put(out, &size, 4);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

inline std::vector<scripted::Answer> decodeTranscript(std::span<const std::byte> data) {
  std::vector<scripted::Answer> answers;
  while (data.size() >= 4) {
    uint32_t size = 0;
    std::memcpy(&size, data.data(), 4);
    data = data.subspan(4);
    size_t n = std::min<size_t>(size, data.size());
    answers.push_back(decode(data.first(n)).answer);
    data = data.subspan(n);
  }
  return answers;
}

}  // namespace transcripts
