// The path stack both platforms qualify paths with: which bytes separate,
// and what fixed room does to a path that grows past it.
#include <gtest/gtest.h>

#include <string>

#include "os/full_path.h"

namespace {

constexpr LeadByteRange shiftJis[] = {{0x81, 0x9F}, {0xE0, 0xFC}};

// qualified: the root "/" and path, as finishPath gives them, in 64 bytes.
std::string qualified(std::string_view path, const PathSyntax& syntax) {
  std::string text(64, '\0');
  std::uint16_t starts[64 / 2 + 1];
  PathStack stack{text, starts, '/'};
  EXPECT_TRUE(startPath(stack, "/"));
  addPath(stack, path, syntax);
  std::string_view full;
  if (finishPath(stack, full) != NO_ERROR)
    return "<too long>";
  return std::string(full);
}

TEST(PathStack, WhichBytesSeparate) {
  struct Row {
    std::string path;
    bool doubleByte;
    bool slashSeparates;
    std::string expected;
  };
  const Row rows[] = {
      {"\\usr\\bin\\sleep", false, false, "/usr/bin/sleep"},
      {"\\usr\\bin\\sleep", true, false, "/usr/bin/sleep"},
      // 0x95 0x5C is one Shift-JIS character: its second byte is no separator.
      {"\\\x95\x5C\\x", true, false, "/\x95\x5C/x"},
      {"\\\x95\x5C\\x", false, false, "/\x95/x"},
      {"\\\x95", true, false, "/\x95"}, // a lead byte at the end
      {"\xE0\\\\", true, false, "/\xE0\\/"},
      {"\xA0\\", true, false, "/\xA0/"}, // 0xA0 opens no character in Shift-JIS
      // A '/' separates wherever it stands when slashes do, and never else.
      {"a/b\\c", false, true, "/a/b/c"},
      {"\x95/x", true, true, "/\x95/x"},
      {"a/b", false, false, "/a/b"},
      {"a/b", true, false, "/a/b"},
  };
  for (const Row& row : rows) {
    const PathSyntax syntax{row.doubleByte ? std::span<const LeadByteRange>(shiftJis)
                                           : std::span<const LeadByteRange>(),
                            row.slashSeparates, true};
    EXPECT_EQ(qualified(row.path, syntax), row.expected) << row.path;
  }
  // With backslashes no separator, as in a Linux path, "a/b" reads as one name.
  EXPECT_EQ(qualified("x\\y/z", PathSyntax{{}, true, false}), "/x\\y/z");
}

TEST(PathStack, RoomOnlyBoundsTheResult) {
  const PathSyntax syntax{{}, false, true};
  // 64 bytes of room: "/" and 63 bytes fit, a 64th does not.
  EXPECT_EQ(qualified(std::string(63, 'a'), syntax), "/" + std::string(63, 'a'));
  EXPECT_EQ(qualified(std::string(64, 'a'), syntax), "<too long>");
  EXPECT_EQ(qualified(std::string(62, 'a') + "\\", syntax), "/" + std::string(62, 'a') + "/");
  EXPECT_EQ(qualified(std::string(63, 'a') + "\\", syntax), "<too long>");
  // What did not fit, and all after it, is taken back by as many '..'.
  EXPECT_EQ(qualified(std::string(100, 'a') + "\\b\\..\\..\\c", syntax), "/c");
  EXPECT_EQ(qualified(std::string(100, 'a') + "\\b\\..\\c", syntax), "<too long>");
  EXPECT_EQ(qualified(std::string(60, 'a') + "\\bbbb\\cc\\..\\..\\d", syntax),
            "/" + std::string(60, 'a') + "/d");
}

} // namespace
