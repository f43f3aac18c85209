#include "os/status_fields.h"

#include "base/failure.h"

APIRET copyStatusScope(std::uint32_t fields, const std::uint32_t* scope, std::uint32_t count,
                       std::vector<std::uint32_t>& ids) noexcept {
  const bool scoped = (fields & PSF_SCOPE) != 0;
  if ((fields & ~(PSF_MODULES | PSF_PARENTS | PSF_SCOPE)) != 0 ||
      (scoped && scope == nullptr && count != 0))
    return ERROR_INVALID_PARAMETER;
  std::vector<std::uint32_t> copied;
  if (scoped) {
    if (reserveOrNoMemory(copied, count) != Result::Ok)
      return ERROR_NOT_ENOUGH_MEMORY;
    copied.assign(scope, scope + count);
  }
  ids.swap(copied);
  return NO_ERROR;
}
