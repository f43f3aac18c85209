#include "driver/options.h"

bool parseOption(OptionSet& set, const char* token) {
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
    return true;
  case 'L':
    if (negated)
      set.listLevel = 0;
    else if (token[at + 1] != '+')
      set.listLevel = 1;
    else
      set.listLevel = token[at + 2] == '+' ? 3 : 2;
    return true;
  case 'P':
    set.confirmMode = negated ? ConfirmWildcard : ConfirmAlways;
    return true;
  case 'Q':
    set.quiet = negated ? 0 : 1;
    return true;
  case 'R':
    set.returnPid = negated ? 0 : 1;
    return true;
  case 'X':
    set.hexPids = negated ? 0 : 1;
    return true;
  case 'Y':
    set.confirmMode = negated ? ConfirmWildcard : ConfirmNever;
    return true;
  default:
    break;
  }
  if (raw == '?') {
    set.showHelp = negated ? 0 : 1;
    return true;
  }
  return false;
}

bool isDashOption(const char* argument) {
  return argument[0] == '-' && argument[1] != '\0';
}

Result scanArguments(OptionSet& set, int count, const char* const* list,
                     std::string_view& badOption, std::vector<std::string_view>* targets,
                     OptionSyntax syntax) {
  for (int i = 1; i < count; ++i) {
    const char* argument = list[i];
    const bool isOption =
        argument[0] == '/' || (syntax == OptionSyntax::SlashAndDash && isDashOption(argument));
    if (!isOption) {
      ++set.targetCount;
      if (targets != nullptr)
        targets->push_back(argument);
    } else if (argument[0] != '/' || !parseOption(set, argument)) {
      // A dash option is never applied: the driver answers the few it knows.
      badOption = argument;
      return Result::Refused;
    }
  }
  return Result::Ok;
}
