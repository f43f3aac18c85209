// The run's state: one record, owned by runMain for the whole run and handed
// to whatever needs a part of it, the streams included, so that nothing
// below the driver keeps a variable of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/lead_byte_table.h"
#include "process/option_set.h"
#include "process/process_snapshot.h"

// RunState: everything a run shares.
struct RunState {
  OptionSet options{};           // complete before validation; the answer A sets
                                 // confirmMode to ConfirmNever
  char programName[260] = {};    // upper-cased base name of argv[0], no extension;
                                 // the first thing in every message
  LeadByteTable leadByteTable{}; // lead bytes of the code page, once leadBytes loaded them
  bool leadBytesLoaded = false;  // leadBytes has asked the system for them
  unsigned char leadByteLow = 0; // PortQueryLeadByteLow's answer; 0 until asked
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
  WaitOptions wait{};         // --wait, --kill-after (the host's command line)
  SignalOptions signal{};     // --signal, --require-handler
  bool showArguments = false; // --args: process lines show the arguments
  // What a waiting run signalled and the system keeps, in signal order: the
  // lines to report them by (what became of each, the system answers).
  std::vector<const ProcessEntry*> killed{};
  std::size_t forceSearch = 0;    // where in killed a force's line is looked for first
  std::uint64_t waited = 0;       // the time the run's waits took, against --wait's limit
  bool terminationFailed = false; // a termination failed, or --require-handler left a
                                  // process alone: a process may still run
};

// leadBytes: the run's lead-byte table, asked of the system (loadLeadByteTable)
// the first time a text is read by it, so that a run that reads none, a
// listing, never loads the locale's. A table that cannot be loaded reads
// all zero: every byte a character.
const LeadByteTable& leadBytes(RunState& run);

// leadBytesFor: the table to read text by: where every byte of it lies below
// the system's lowest lead byte (PortQueryLeadByteLow), an all-zero one,
// under which such text reads as under any, without loading the code page;
// else the run's (leadBytes).
const LeadByteTable& leadBytesFor(RunState& run, std::string_view text);
