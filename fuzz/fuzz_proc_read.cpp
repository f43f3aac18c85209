// The host platform's reading of /proc: a stat line (whose short name may
// hold ')', blanks and line feeds), an exe link's target, and their
// translation into module names that are safe to print.
//
// Input: a flags byte (bit 0: the executable has no name left; bit 1: the
// Shift-JIS lead bytes apply; bit 2: UTF-8, whose C1 controls and invalid
// bytes read '?'), a
// 16-bit little-endian length n, n bytes of link target, and the rest as the
// stat line.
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

// isC1At: under UTF-8, the bytes at and after at (or before and at) are a C1 control.
bool isC1At(std::string_view text, std::size_t at, bool utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto pair = [&](std::size_t i) {
    return i + 1 < text.size() && byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
  };
  return utf8 && (pair(at) || (at > 0 && pair(at - 1)));
}

void checkShortName(std::string_view shortName, const CodePageInfo& charset) {
  const std::span<const LeadByteRange> ranges = charset.leadRanges;
  const bool utf8 = charset.codePage == utf8CodePage;
  char out[CCHMAXPATH + 16];
  CodePageOnDemand given{nullptr, charset};
  const std::string_view name = moduleFromShortName(shortName, out, given);
  fuzzCheck(name.size() == std::min<std::size_t>(shortName.size(), CCHMAXPATH - 1),
            "a short name keeps its length up to 259 bytes");
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(name[at]);
    fuzzCheck(!isControl(byte), "no control byte in a short name");
    fuzzCheck(!utf8 || byte != 0xC2 || at + 1 >= name.size() ||
                  static_cast<unsigned char>(name[at + 1]) < 0x80 ||
                  static_cast<unsigned char>(name[at + 1]) > 0x9F,
              "no C1 control in a short name under UTF-8");
    fuzzCheck(byte == static_cast<unsigned char>(shortName[at]) || byte == '?',
              "a short name's bytes stay or read '?'");
    if (isLead(byte, ranges) && at + 1 < name.size()) {
      ++at; // its second byte, which may be a 0x5C
      continue;
    }
    fuzzCheck(byte != '\\', "no backslash of its own in a short name");
  }
}

void checkExeLink(std::span<const unsigned char> target, bool noNameLeft, bool utf8) {
  std::vector<char> link(target.begin(), target.end());
  const std::string original(link.begin(), link.end());
  const CodePageInfo charset{utf8 ? utf8CodePage : 850, {}};
  CodePageOnDemand given{nullptr, charset};
  const std::optional<std::string_view> name = moduleFromExeLink(link, noNameLeft, given);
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
    const std::string_view shown{original.data(), name->size()};
    // Under UTF-8 a byte that is no part of a valid character reads '?' as well.
    fuzzCheck(byte == (was == '/'                                  ? '\\'
                       : isControl(was) || isC1At(shown, at, utf8) ? '?'
                                                                   : was) ||
                  (utf8 && was >= 0x80 && byte == '?'),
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
  const bool utf8 = (flags & 4) != 0;
  const CodePageInfo charset{utf8 ? utf8CodePage : 932,
                             utf8 ? std::span<const LeadByteRange>() : ranges};
  checkExeLink(input.takeBytes(length), (flags & 1) != 0, utf8);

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
    checkShortName(stat->shortName, charset);
  }
  checkShortName(text, charset);
  return 0;
}
