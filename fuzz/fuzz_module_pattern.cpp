// Module-name patterns. Input: one byte of flags (bit 0
// patternHasExtension, bit 1 UTF-8), 16 bytes of lead-byte table, the pattern (one byte
// of length), then the module name.
#include "fuzz/fuzz_input.h"
#include "match/module_pattern.h"

namespace {

// asciiIsSingleByte: no byte below 0x80 opens a double-byte character, as in
// every double-byte code page; otherwise the dialect's own characters (the
// '^' and '$' that every pattern gets) may be lead bytes.
bool asciiIsSingleByte(const LeadByteTable& table) {
  for (unsigned byte = 1; byte < 0x80; ++byte)
    if (isLeadByte(static_cast<unsigned char>(byte), table))
      return false;
  return true;
}

bool plainName(std::string_view name, const LeadByteTable& table) {
  if (name.find_first_of("*?") != std::string_view::npos)
    return false;
  std::size_t at = 0;
  while (at < name.size())
    at += characterLength(name, at, table);
  return at == name.size(); // no character cut off by the end
}

ModuleMatch match(std::string_view pattern, std::string_view name, bool hasExtension,
                  bool& hadWildcard, const LeadByteTable& table) {
  const ExactText exactPattern(pattern);
  const ExactText exactName(name);
  hadWildcard = true;
  ModuleMatch result = ModuleMatch::NameDiffers;
  fuzzCheck(matchModuleName(exactPattern.view(), exactName.view(), hasExtension, hadWildcard, table,
                            result) == Result::Ok,
            "matching has the memory it needs");
  fuzzCheck(result == ModuleMatch::Matches || result == ModuleMatch::NameDiffers ||
                result == ModuleMatch::DirectoryDiffers,
            "the result is one of the three");
  fuzzCheck(result != ModuleMatch::DirectoryDiffers || !hadWildcard,
            "differing directories leave hadWildcard false");
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzInput input{{data, size}};
  const unsigned char flags = input.takeByte();
  const bool hasExtension = (flags & 1) != 0;
  LeadByteTable table = input.takeTable();
  table.utf8 = (flags & 2) != 0;
  const std::string_view pattern = input.takeText();
  const std::string_view name = input.restText();
  bool hadWildcard = false;
  match(pattern, name, hasExtension, hadWildcard, table);

  // A name without wildcards or cut characters, taken as a pattern, matches
  // itself at the first attempt.
  if (!asciiIsSingleByte(table))
    return 0;
  const std::string_view cut = name.substr(0, name.find('\0'));
  if (plainName(cut, table)) {
    fuzzCheck(match(cut, cut, hasExtension, hadWildcard, table) == ModuleMatch::Matches &&
                  !hadWildcard,
              "a plain name matches itself");
  }
  // '*' matches every file name.
  if (findLastChar(cut, backslashChar, table) == std::string_view::npos) {
    fuzzCheck(match("*", cut, hasExtension, hadWildcard, table) == ModuleMatch::Matches &&
                  hadWildcard,
              "'*' matches every file name");
  }
  return 0;
}
