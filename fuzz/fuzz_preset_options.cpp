// The preset-variable tokenizer. Input: 16 bytes of lead-byte table, then
// the environment, its entries separated by NUL bytes.
#include <cstring>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/preset_options.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/option_checks.h"
#include "match/double_byte.h"

namespace {

// Runs after a refusal too, because the options applied before the refused token stay in the set.
void checkRanges(const OptionSet& set) {
  checkOptionRanges(set);
  fuzzCheck(set.targetCount == 0, "preset tokens are never targets");
}

// Tests each byte on its own instead of stepping by characters, so a second byte that falls in a
// lead range counts as well; that only makes checkPlainValue skip more values.
bool hasLeadByte(std::string_view text, const LeadByteTable& table) {
  for (const char c : text)
    if (isLeadByte(static_cast<unsigned char>(c), table))
      return true;
  return false;
}

// Without quotes and double-byte characters the value reads like a command
// line: its '/' words, applied in order, must give the same options.
void checkPlainValue(std::string_view value, const LeadByteTable& table, const OptionSet& preset,
                     Result result, const std::string& badOption) {
  if (value.find('"') != std::string_view::npos || hasLeadByte(value, table))
    return;
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < value.size()) {
    // Without a further blank, end becomes value.size() and the loop stops after this word. In "/F
    // x" the first word ends at 2, the second blank gives end == at and no word, and x is dropped.
    const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
    // A word without '/' is left out because scanArguments would count it as a target, and
    // sameOptions compares targetCount too.
    if (end > at && value[at] == '/')
      words.emplace_back(value.substr(at, end - at));
    at = end + 1;
  }
  // The empty string fills the place of the program's path. The pointers are taken only once words
  // is complete, since its growth could move the strings.
  std::vector<const char*> list{""};
  for (const std::string& word : words)
    list.push_back(word.c_str());
  OptionSet scanned;
  std::string_view bad;
  const Result scan = scanArguments(scanned, static_cast<int>(list.size()), list.data(), bad);
  fuzzCheck(sameOptions(scanned, preset), "a plain value applies as its words would");
  fuzzCheck(result == scan, "a plain value fails where its words do");
  if (scan == Result::Refused)
    fuzzCheck(badOption == bad, "a plain value reports the word that failed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzInput input{{data, size}};
  const LeadByteTable table = input.takeTable();
  const std::string_view text = input.restText();

  std::vector<ExactText> entries;
  // Empty input gives no entry, while a NUL at the very end adds an empty last one.
  for (std::size_t at = 0; at <= text.size() && !text.empty();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    entries.emplace_back(text.substr(at, end - at), true);
    at = end + 1;
  }
  std::vector<const char*> environment;
  for (const ExactText& entry : entries)
    environment.push_back(entry.c_str());
  // The null pointer ends the list, as in a process environment.
  environment.push_back(nullptr);

  OptionSet set;
  std::string badOption;
  const Result result = loadPresetOptions(set, "QUELP", environment.data(), table, badOption);
  checkRanges(set);
  if (result == Result::Refused) {
    fuzzCheck(!badOption.empty() && badOption[0] == '/', "the returned token is an option token");
    // The trial runs on a copy, so set stays as the reference for "a refused option changes
    // nothing".
    OptionSet probe = set;
    const ExactText token(badOption, true);
    fuzzCheck(!parseOption(probe, token.c_str()) && sameOptions(probe, set),
              "the returned token is one parseOption refuses");
  }

  // The first entry with this name decides and the loop ends there; a later duplicate is not
  // compared. The name and '=' take 9 bytes, so the value starts at 9.
  for (const ExactText& entry : entries) {
    const std::string_view view = entry.view();
    if (view.size() >= 9 && equalsFolded(view.substr(0, 9), "QUELPCMD=")) {
      checkPlainValue(view.substr(9), table, set, result, badOption);
      break;
    }
  }
  return 0;
}
