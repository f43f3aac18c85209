// The memory reserve: what lets the last resort of the out-of-memory policy
// (base/failure.h) work.
// - Allocations that fail softly (new (std::nothrow)) get memory straight
//   from malloc and never throw: the C++ runtime's own version throws and
//   catches inside, and aborts where it cannot allocate the exception.
// - For the others a reserve is held from the start of the run: the first
//   allocation that fails releases it and fails with std::bad_alloc, which
//   then has room to be thrown, and runMain reports it. Where not even the
//   reserve could be had, the failure is reported on the spot and the run
//   ends with exit code 2.
#pragma once

#include <cstdio>

// armMemoryReserve: takes the reserve and installs the handler; programName
// and the two streams are those of the run, for the last-resort report.
void armMemoryReserve(const char* programName, std::FILE* out, std::FILE* err);
