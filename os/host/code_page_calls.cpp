/*
 * Answers the code-page calls from the locale's character set or the charset table; the first
 * answer that needs the locale sets it, if start-up deferred that, through the state portState()
 * shares.
 */
#include "os/host/code_page_calls.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "os/host/code_page.h"
#include "os/host/port_state.h"
#include "os/lead_bytes.h"
#include "os/os2.h"

void deferEnvironmentLocale() noexcept {
  portState().locale.deferred = true;
}

APIRET DosQueryCp(std::uint32_t size, std::uint32_t* codePages, std::uint32_t* count) noexcept {
  if (codePages == nullptr || count == nullptr)
    return ERROR_INVALID_PARAMETER;
  *count = 0;
  // Room for less than one four-byte number fails with the count already 0, so no stale length
  // remains.
  if (size < sizeof *codePages)
    return ERROR_BUFFER_OVERFLOW;
  // One code page: the locale's. The count is in bytes, as on OS/2.
  codePages[0] = currentCodePage(portState().locale).codePage;
  *count = sizeof *codePages;
  return NO_ERROR;
}

APIRET DosQueryDBCSEnv(std::uint32_t size, const COUNTRYCODE* country, char* buffer) noexcept {
  if (country == nullptr || buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  // Code page 0 asks for the locale's own; a number such as 932 is looked up without touching the
  // locale.
  std::optional<CodePageInfo> info = country->codepage == 0 ? currentCodePage(portState().locale)
                                                            : findCodePage(country->codepage);
  // A single-byte set such as 850 passes here: it has an entry, only without ranges.
  if (!info)
    return ERROR_INVALID_PARAMETER;
  return writeLeadByteVector(info->leadRanges, size, buffer);
}

APIRET PortQueryLeadByteLow(unsigned char* low) noexcept {
  if (low == nullptr)
    return ERROR_INVALID_PARAMETER;
  *low = 0x80;
  return NO_ERROR;
}
