// The run's state: one record, owned by runMain for the whole run and handed
// to whatever needs a part of it, the streams included, so that nothing
// below the driver keeps a variable of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "base/lead_byte_table.h"
#include "process/option_set.h"
#include "process/process_snapshot.h"

// KilledProcess: a process this run signalled and waits for.
struct KilledProcess {
  const ProcessEntry* entry; // its line of the snapshot, which outlives the wait
  std::uint64_t signalledAt; // the clock's time right after its SIGTERM
  bool ended = false;
};

// RunState: everything a run shares.
struct RunState {
  OptionSet options{};           // complete before validation; the answer A sets
                                 // confirmMode to ConfirmNever
  char programName[260] = {};    // upper-cased base name of argv[0], no extension;
                                 // the first thing in every message
  LeadByteTable leadByteTable{}; // lead bytes of the code page, loaded first thing
  bool userQuit = false;         // the user answered Q, or input ended, in a
                                 // confirmation: no further target is processed
  bool outOfMemory = false;      // an operation ran out of memory and said so: no
                                 // further target; runMain reports it
  std::int32_t lastPid = 0;      // the pid of the last process listed or killed by a
                                 // target: the exit code under /R
  std::FILE* out = stdout;       // results, the usage text, the dialogue
  std::FILE* err = stderr;       // diagnostics
  std::FILE* in = stdin;         // confirmation answers
  std::uint32_t outputError = 0; // the code of the first failed write to out, or 0
  // Which arguments are options: the platform's rule, set by its start-up.
  OptionSyntax optionSyntax = OptionSyntax::Slash;
  // A program name's leading dots start no extension (.qk is .QK): the
  // host's rule, set by its start-up, as a Linux dot file is named.
  bool dotFileNames = false;
  WaitOptions wait{};                  // --wait, --kill-after (the host's command line)
  SignalOptions signal{};              // --signal, --require-handler
  bool showArguments = false;          // --args: process lines show the arguments
  bool terminationFailed = false;      // a process the run was to end may still run
                                       // (--require-handler left it alone)
  std::vector<KilledProcess> killed{}; // what a waiting run signalled, in signal order
  std::unordered_map<std::int32_t, std::size_t> killedAt{}; // index in killed of each pid
  std::size_t forcedUpTo = 0; // killed[0..forcedUpTo) have ended or been forced
};
