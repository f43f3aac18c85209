#include "driver/memory_reserve.h"

#include <cstdlib>
#include <new>

#include "driver/exit_status.h"
#include "os/os2.h"

namespace {

constexpr std::size_t reserveSize = 32 * 1024;

char* reserve = nullptr;
const char* reportName = "";
std::FILE* reportOut = nullptr;
std::FILE* reportErr = nullptr;

// releaseReserve: called by operator new when an allocation fails; frees the
// reserve and gives up at once, so that the exception finds room and no
// later allocation lives on the reserve's memory. With no reserve, an
// exception could not even be thrown: the run ends here.
void releaseReserve() {
  if (reserve == nullptr) {
    std::fflush(reportOut);
    std::fprintf(reportErr, "%s.Error:Not enough memory.\n", reportName);
    // Nothing of the run is read here, so neither is /R's last pid.
    std::_Exit(exitCode(RunEnd::OutOfMemory, false, 0));
  }
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

} // namespace

void armMemoryReserve(const char* programName, std::FILE* out, std::FILE* err) {
  reportName = programName;
  reportOut = out;
  reportErr = err;
  if (reserve == nullptr)
    reserve = static_cast<char*>(std::malloc(reserveSize));
  std::set_new_handler(releaseReserve);
}

// AddressSanitizer supplies every form of operator new itself, and matches
// each allocation with its own form of delete.
#if defined(__SANITIZE_ADDRESS__)
#define QUELP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELP_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(QUELP_ADDRESS_SANITIZER)
// The runtime's operator delete frees what malloc gave, as its own
// operator new takes its memory from malloc.
// The simulated system may refuse such memory, so that a test sees the
// program's answer to memory that runs out.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return PortRefusesMemory() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return PortRefusesMemory() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
#endif
