// Module-name patterns. Input: one byte of flags (bit 0
// patternHasExtension), 16 bytes of lead-byte table, the pattern (one byte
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
  for (const char c : name)
    if (c == '*' || c == '?' || isLeadByte(static_cast<unsigned char>(c), table))
      return false;
  return true;
}

int match(std::string_view pattern, std::string_view name, int hasExtension, int& hadWildcard,
          const LeadByteTable& table) {
  const ExactText exactPattern(pattern);
  const ExactText exactName(name);
  hadWildcard = -1;
  const int result =
      matchModuleName(exactPattern.view(), exactName.view(), hasExtension, hadWildcard, table);
  fuzzCheck(result == -1 || result == 0 || result == 1, "the result is -1, 0 or 1");
  fuzzCheck(hadWildcard == 0 || hadWildcard == 1, "hadWildcard is set to 0 or 1");
  fuzzCheck(result != -1 || hadWildcard == 0, "differing directories leave hadWildcard 0");
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzInput input{{data, size}};
  const int hasExtension = input.takeByte() & 1;
  const LeadByteTable table = input.takeTable();
  const std::string_view pattern = input.takeText();
  const std::string_view name = input.restText();
  int hadWildcard = 0;
  match(pattern, name, hasExtension, hadWildcard, table);

  // A name without wildcards or double-byte characters, taken as a pattern,
  // matches itself at the first attempt.
  if (!asciiIsSingleByte(table))
    return 0;
  const std::string_view cut = name.substr(0, name.find('\0'));
  if (plainName(cut, table)) {
    fuzzCheck(match(cut, cut, hasExtension, hadWildcard, table) == 0 && hadWildcard == 0,
              "a plain name matches itself");
  }
  // '*' matches every file name.
  if (findLastChar(cut, backslashChar, table) == std::string_view::npos) {
    fuzzCheck(match("*", cut, hasExtension, hadWildcard, table) == 0 && hadWildcard == 1,
              "'*' matches every file name");
  }
  return 0;
}
