// The option model: the two operations that fill an OptionSet from option
// tokens ('/' and a letter, optionally negated by '-').
#pragma once

#include <cstdint>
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

// ArgumentKind: what one command-line argument is.
enum class ArgumentKind { Option, EndOfOptions, Target };

// argumentKind: what the argument is under the syntax: a '/' token or, under
// the host's rule, a dash option, unless "--" came before (optionsEnded,
// which "--" itself sets).
ArgumentKind argumentKind(const char* argument, OptionSyntax syntax, bool& optionsEnded);

// parseDuration: Ok with the time in nanoseconds when the text is a decimal
// number of seconds with an optional fraction ("2", "0.5", ".5"), optionally
// followed by s, m or h; a fraction finer than 10^-9 of the unit is
// rounded up to it, so the time is never shorter than typed. Refused for
// anything else, and for a time of 2^64-1 ns or more, which cannot be kept
// apart from noTimeLimit.
Result parseDuration(std::string_view text, std::uint64_t& nanoseconds);

// PortOptions: where a scan puts the port's own options, each left
// unrecognized where its place is null, and what it found amiss in one.
struct PortOptions {
  WaitOptions* wait = nullptr;     // --wait[=D], --kill-after D
  SignalOptions* signal = nullptr; // --signal S, --require-handler
  bool* showArguments = nullptr;   // --args
  // Refused: the value that followed the unrecognized option, when it took
  // the next argument ("--signal FOO"); else empty.
  std::string_view badValue{};
  // Refused: --wait followed by a duration, which a process id would read
  // as; badValue is that argument.
  bool ambiguousWait = false;
};

// applyDashOption: Ok when argument is one of the port's own options with a
// good value, then applied; Refused otherwise, nothing applied. The value
// of --kill-after and --signal follows '=' or, where next is not null, is
// next (tookNext then set). --wait's value follows '=' alone; a --wait
// whose next reads as a duration is refused as ambiguousWait.
Result applyDashOption(std::string_view argument, const char* next, PortOptions& port,
                       bool& tookNext);

// scanArguments: applies the options of list[1..count-1] and counts the
// other elements as targets (and appends them to targets, in order, when
// given); Ok. Refused at the first unrecognized option, which stops the scan
// and is left in badOption (a view of the list's element). Under
// OptionSyntax::SlashAndDash every dash option is such an option but the
// port's own (applyDashOption), applied where port places them, and --,
// after which every element is a target.
Result scanArguments(OptionSet& set, int count, const char* const* list,
                     std::string_view& badOption, std::vector<std::string_view>* targets = nullptr,
                     OptionSyntax syntax = OptionSyntax::Slash, PortOptions* port = nullptr);
