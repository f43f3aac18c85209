// The option model: the two operations that fill an OptionSet from option
// tokens ('/' and a letter, optionally negated by '-').
#pragma once

#include <string_view>
#include <vector>

#include "process/option_set.h"

// parseOption: 1 and the option applied when the token (first byte '/') is
// recognized; 0 and nothing changed otherwise.
int parseOption(OptionSet& set, const char* token);

// isDashOption: 1 when the argument is an option under the host's rule
// alone: two bytes or more, the first a '-'.
int isDashOption(const char* argument);

// scanArguments: applies the options of list[1..count-1], counts the other
// elements as targets (and appends them to targets, in order, when given),
// and returns the first unrecognized option (which stops the scan), or null.
// Under OptionSyntax::SlashAndDash every dash option is such an option.
const char* scanArguments(OptionSet& set, int count, const char* const* list,
                          std::vector<std::string_view>* targets = nullptr,
                          OptionSyntax syntax = OptionSyntax::Slash);
