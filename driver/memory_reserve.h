// Running out of memory is a failure the run reports, never an abort.
// - Allocations that can fail softly (new (std::nothrow)) get memory
//   straight from malloc and never throw: the C++ runtime's own version
//   throws and catches inside, and aborts where it cannot allocate the
//   exception.
// - For the others a reserve is held from the start of the run: the first
//   allocation that fails releases it and fails with std::bad_alloc, which
//   then has room to be thrown, and runMain reports it.
#pragma once

// armMemoryReserve: takes the reserve and installs the handler; nothing
// happens when the reserve itself cannot be had.
void armMemoryReserve();
