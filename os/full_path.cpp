#include "os/full_path.h"

#include <cstring>

APIRET checkFullPathQuery(const char* path, std::uint32_t infoLevel, const void* buffer) {
  if (infoLevel != FIL_QUERYFULLNAME || path == nullptr || buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  return *path == '\0' ? ERROR_PATH_NOT_FOUND : NO_ERROR;
}

APIRET copyFullPath(std::string_view fullPath, void* buffer, std::uint32_t size) {
  if (fullPath.size() >= CCHMAXPATH)
    return ERROR_FILENAME_EXCED_RANGE;
  if (fullPath.size() >= size)
    return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, fullPath.data(), fullPath.size());
  static_cast<char*>(buffer)[fullPath.size()] = '\0';
  return NO_ERROR;
}
