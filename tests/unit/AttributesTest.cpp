// The attribute walker and the typed reads.
#include "kernel/Attributes.h"
#include "kernel/Records.h"

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "Texts.h"

namespace {

using namespace fixtures;

struct WalkCase {
  const char* name;
  Blob bytes;
  std::vector<uint16_t> types;  // what the walk yields, in order
  bool fails;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class AttributeWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(AttributeWalk, YieldsInOrderAndStopsForGoodAtTheFirstFault) {
  const WalkCase& c = GetParam();
  kernel::AttributeReader reader(c.bytes);
  std::vector<uint16_t> seen;
  while (auto attribute = reader.next()) seen.push_back(attribute->type);
  EXPECT_EQ(seen, c.types);
  EXPECT_EQ(!reader.status(), c.fails);
  EXPECT_FALSE(reader.next().has_value());  // stays ended
  if (c.fails) {
    EXPECT_EQ(reader.status().error().text, texts::invalidArgument);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeWalk,
    testing::Values(WalkCase{"empty", {}, {}, false},
                    WalkCase{"two, the first padded", cat({attr(3, bytes({1})), attr(4, u32(7))}), {3, 4}, false},
                    WalkCase{"nested flag cleared", attr(static_cast<uint16_t>(NLA_F_NESTED | 18), {}), {18}, false},
                    // the last attribute's padding may be missing from the list
                    WalkCase{"unpadded last", bytes({5, 0, 9, 0, 0xaa}), {9}, false},
                    WalkCase{"header of 3 bytes", cat({attr(1, u32(1)), bytes({4, 0, 2})}), {1}, true},
                    WalkCase{"length below 4", cat({attr(1, u32(1)), bytes({3, 0, 2, 0})}), {1}, true},
                    WalkCase{
                        "length past the end", cat({bytes({20, 0, 2, 0, 1, 2, 3, 4}), attr(1, u32(1))}), {}, true}),
    fixtures::CaseName());

TEST(TypedReads, ShortFixedSizeValuesAreMalformed) {
  Blob three = bytes({1, 2, 3});
  EXPECT_EQ(kernel::readFixed<uint32_t>(three).error().text, texts::invalidArgument);
  EXPECT_EQ(kernel::readFixed<kernel::IPv4>(three).error().text, texts::invalidArgument);
  EXPECT_EQ(kernel::readFixed<uint16_t>(bytes({1})).error().text, texts::invalidArgument);
  EXPECT_EQ(*kernel::readFixed<uint32_t>(u32(0x01020304)), 0x01020304u);
  EXPECT_EQ(*kernel::readFixed<int32_t>(u32(0xffffffff)), -1);
  auto address = kernel::readFixed<kernel::IPv4>(bytes({10, 0, 0, 1, 99}));
  EXPECT_EQ((*address)[0], 10);
  EXPECT_EQ((*address)[3], 1);

  // Into a field: set on success, left alone when malformed, and an optional one gets a value.
  uint32_t mtu = 7;
  EXPECT_FALSE(kernel::readInto(three, mtu));
  EXPECT_EQ(mtu, 7u);
  std::optional<int32_t> id;
  EXPECT_TRUE(kernel::readInto(u32(5), id));
  EXPECT_EQ(id, 5);
}

TEST(TypedReads, StringsLoseTheirLastByteAndEmptyStaysEmpty) {
  EXPECT_EQ(kernel::readString(str("eth0")), "eth0");
  EXPECT_EQ(kernel::readString({}), "");
  EXPECT_EQ(kernel::readString(bytes({0})), "");
}

}  // namespace
