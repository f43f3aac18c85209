/*
 * Each slash token goes from scanArguments to parseOption, which overwrites a field of the
 * OptionSet, so the last option given wins. Presets pass through the same scan first, letting /-L
 * on the command line cancel a preset /L.
 */
#include "driver/options.h"

int parseOption(OptionSet& set, const char* token) {
  int at = 1;
  const bool negated = token[at] == '-';
  if (negated)
    ++at;
  const unsigned char raw = static_cast<unsigned char>(token[at]);
  // Clearing bit 0x20 folds a lower-case letter; the terminator and bytes
  // above 127 match no letter.
  switch (raw & ~0x20) {
  case 'F':
    set.ignoreQueryError = negated ? 0 : 1;
    return 1;
  // The second '+' is looked at only after a first, so reading stops at the terminator: /L+ gives
  // 2, /L++ gives 3.
  case 'L':
    if (negated)
      set.listLevel = 0;
    else if (token[at + 1] != '+')
      set.listLevel = 1;
    else
      set.listLevel = token[at + 2] == '+' ? 3 : 2;
    return 1;
  case 'P':
    set.confirmMode = negated ? ConfirmWildcard : ConfirmAlways;
    return 1;
  case 'Q':
    set.quiet = negated ? 0 : 1;
    return 1;
  case 'R':
    set.returnPid = negated ? 0 : 1;
    return 1;
  case 'X':
    set.hexPids = negated ? 0 : 1;
    return 1;
  case 'Y':
    set.confirmMode = negated ? ConfirmWildcard : ConfirmNever;
    return 1;
  default:
    break;
  }
  // Tested unmasked, since clearing 0x20 turns '?' (0x3F) into 0x1F.
  if (raw == '?') {
    set.showHelp = negated ? 0 : 1;
    return 1;
  }
  return 0;
}

int isDashOption(const char* argument) {
  return argument[0] == '-' && argument[1] != '\0';
}

const char* scanArguments(OptionSet& set, int count, const char* const* list,
                          std::vector<std::string_view>* targets, OptionSyntax syntax) {
  for (int i = 1; i < count; ++i) {
    const char* argument = list[i];
    // Comes before the slash test, which would count a dash option as a target.
    if (syntax == OptionSyntax::SlashAndDash && isDashOption(argument))
      return argument;
    if (argument[0] != '/') {
      ++set.targetCount;
      if (targets != nullptr)
        targets->push_back(argument);
    } else if (!parseOption(set, argument))
      return argument;
  }
  return nullptr;
}
