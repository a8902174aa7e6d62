// Attribute walking and typed reads; every read checks its length before it copies.
#include "kernel/Attributes.h"

#include <linux/netlink.h>

#include <cerrno>
#include <cstring>

namespace kernel {

namespace {
constexpr size_t attributeHeaderSize = 4;
constexpr size_t align4(size_t n) { return (n + 3) & ~size_t{3}; }
}  // namespace

util::Error invalidArgument() { return util::systemError(EINVAL); }

std::optional<Attribute> AttributeReader::next() {
  if (failed_ || rest_.empty()) return std::nullopt;
  if (rest_.size() < attributeHeaderSize) {
    failed_ = true;
    return std::nullopt;
  }
  uint16_t length = 0;
  uint16_t type = 0;
  std::memcpy(&length, rest_.data(), sizeof length);
  std::memcpy(&type, rest_.data() + 2, sizeof type);
  if (length < attributeHeaderSize || length > rest_.size()) {
    failed_ = true;
    return std::nullopt;
  }
  Attribute attribute{static_cast<uint16_t>(type & NLA_TYPE_MASK),
                      rest_.subspan(attributeHeaderSize, length - attributeHeaderSize)};
  rest_ = rest_.subspan(std::min(align4(length), rest_.size()));
  return attribute;
}

util::Status AttributeReader::status() const {
  if (failed_) return invalidArgument();
  return util::Ok{};
}

util::Status checkAttributes(Bytes bytes) {
  AttributeReader reader(bytes);
  while (reader.next()) {
  }
  return reader.status();
}

std::string readString(Bytes payload) {
  if (payload.empty()) return {};
  return std::string(reinterpret_cast<const char*>(payload.data()), payload.size() - 1);
}

}  // namespace kernel
