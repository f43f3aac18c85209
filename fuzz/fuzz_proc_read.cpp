// The host platform's reading of /proc: a stat line (whose short name may
// hold ')', blanks and line feeds), an exe link's target, and their
// translation into module names that are safe to print.
//
// Input: a flags byte (bit 0: the executable has no name left; bit 1: the
// Shift-JIS lead bytes apply), a 16-bit little-endian length n, n bytes of
// link target, and the rest as the stat line.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "os/host/proc_stat.h"
#include "os/host/process_read.h"

namespace {

constexpr LeadByteRange shiftJis[] = {{0x81, 0x9F}, {0xE0, 0xFC}};

bool isControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

bool isLead(unsigned char byte, std::span<const LeadByteRange> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [byte](const LeadByteRange& r) { return r.low <= byte && byte <= r.high; });
}

void checkShortName(std::string_view shortName, std::span<const LeadByteRange> ranges) {
  char out[CCHMAXPATH + 16];
  const std::string_view name = moduleFromShortName(shortName, out, charsetOf(ranges, utf8));
  fuzzCheck(name.size() == std::min<std::size_t>(shortName.size(), CCHMAXPATH - 1),
            "a short name keeps its length up to 259 bytes");
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(name[at]);
    fuzzCheck(!isControl(byte), "no control byte in a short name");
    fuzzCheck(byte == static_cast<unsigned char>(shortName[at]) || byte == '?',
              "a short name's bytes stay or read '?'");
    if (isLead(byte, ranges) && at + 1 < name.size()) {
      ++at; // its second byte, which may be a 0x5C
      continue;
    }
    fuzzCheck(byte != '\\', "no backslash of its own in a short name");
  }
}

void checkExeLink(std::span<const unsigned char> target, bool noNameLeft) {
  std::vector<char> link(target.begin(), target.end());
  const std::string original(link.begin(), link.end());
  const std::optional<std::string_view> name = moduleFromExeLink(link, noNameLeft, CodePageInfo{utf8CodePage, {}});
  const bool suffixed =
      noNameLeft && original.size() >= deletedSuffix.size() && original.ends_with(deletedSuffix);
  const std::size_t expected = original.size() - (suffixed ? deletedSuffix.size() : 0);
  fuzzCheck(name.has_value() == (expected < CCHMAXPATH), "a name of 260 bytes or more is none");
  if (!name)
    return;
  fuzzCheck(name->size() == expected, "only the kernel's suffix goes");
  for (std::size_t at = 0; at < name->size(); ++at) {
    const auto byte = static_cast<unsigned char>((*name)[at]);
    const auto was = static_cast<unsigned char>(original[at]);
    fuzzCheck(!isControl(byte) && byte != '/', "no control byte and no '/' in a module path");
    fuzzCheck(byte == (was == '/'       ? '\\'
                       : isControl(was) ? '?'
                                        : was),
              "'/' reads '\\', a control byte '?', every other byte stays");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input{{data, size}};
  const unsigned char flags = input.takeByte();
  const std::size_t length = input.takeByte() | std::size_t{input.takeByte()} << 8;
  const std::span<const LeadByteRange> ranges =
      flags & 2 ? std::span<const LeadByteRange>(shiftJis) : std::span<const LeadByteRange>();
  checkExeLink(input.takeBytes(length), (flags & 1) != 0);

  // An exact-size copy, so that a read past the line is seen.
  const ExactText line(input.restText());
  const std::string_view text = line.view();
  const std::optional<ProcStat> stat = parseProcStat(text);
  if (stat) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    fuzzCheck(stat->shortName.data() == text.data() + open + 1 &&
                  stat->shortName.size() == close - open - 1,
              "the short name runs from the first '(' to the last ')'");
    checkShortName(stat->shortName, ranges);
  }
  checkShortName(text, ranges);
  return 0;
}
