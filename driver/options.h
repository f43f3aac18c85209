// The option model: the two operations that fill an OptionSet from option
// tokens ('/' and a letter, optionally negated by '-').
#pragma once

#include <string_view>
#include <vector>

#include "base/failure.h"
#include "process/option_set.h"

// parseOption: true and the option applied when the token (first byte '/')
// is recognized; false and nothing changed otherwise.
bool parseOption(OptionSet& set, const char* token);

// isDashOption: true when the argument is an option under the host's rule
// alone: two bytes or more, the first a '-'.
bool isDashOption(const char* argument);

// scanArguments: applies the options of list[1..count-1] and counts the
// other elements as targets (and appends them to targets, in order, when
// given); Ok. Refused at the first unrecognized option, which stops the scan
// and is left in badOption (a view of the list's element). Under
// OptionSyntax::SlashAndDash every dash option is such an option.
Result scanArguments(OptionSet& set, int count, const char* const* list,
                     std::string_view& badOption, std::vector<std::string_view>* targets = nullptr,
                     OptionSyntax syntax = OptionSyntax::Slash);
