/*
 * Qualifies a path by keeping its components as a stack in arrays the caller supplies. startPath
 * comes first, since it resets the counters and lays down the root; addPath may then run more than
 * once on the same stack, and finishPath hands out the text. The view it gives points into the
 * stack's own room, so it holds only until the stack changes. copyFullPath works on any finished
 * text.
 */
#include "os/full_path.h"

#include <cstring>

namespace {

// pushComponent: one component on the stack, or counted when it does not fit.
void pushComponent(PathStack& stack, std::string_view component) {
  const std::size_t joined = stack.count > 0 ? 1 : 0;
  // Once one component is unstored, a later one is counted too even if it would fit, or '..' would
  // take off the wrong one.
  if (stack.unstored > 0 || stack.count == stack.starts.size() ||
      component.size() + joined > stack.text.size() - stack.length) {
    ++stack.unstored;
    return;
  }
  stack.starts[stack.count++] = static_cast<std::uint16_t>(stack.length);
  if (joined != 0)
    stack.text[stack.length++] = stack.separator;
  std::memcpy(stack.text.data() + stack.length, component.data(), component.size());
  stack.length += component.size();
}

void popComponent(PathStack& stack) {
  if (stack.unstored > 0)
    --stack.unstored;
  else if (stack.count > 0)
    stack.length = stack.starts[--stack.count];
}

void addComponent(PathStack& stack, std::string_view component) {
  if (component == "..")
    popComponent(stack);
  else if (!component.empty() && component != ".")
    pushComponent(stack, component);
}

} // namespace

APIRET checkFullPathQuery(const char* path, std::uint32_t infoLevel, const void* buffer) {
  if (infoLevel != FIL_QUERYFULLNAME || path == nullptr || buffer == nullptr)
    return ERROR_INVALID_PARAMETER;
  return *path == '\0' ? ERROR_PATH_NOT_FOUND : NO_ERROR;
}

bool startPath(PathStack& stack, std::string_view root) {
  stack.length = 0;
  stack.count = 0;
  stack.unstored = 0;
  stack.endsInSeparator = false;
  if (root.size() > stack.text.size())
    return false;
  std::memcpy(stack.text.data(), root.data(), root.size());
  stack.length = root.size();
  return true;
}

void addPath(PathStack& stack, std::string_view path, const PathSyntax& syntax) {
  std::size_t start = 0;
  bool secondByte = false; // the byte at hand ends a double-byte character
  stack.endsInSeparator = false;
  for (std::size_t at = 0; at < path.size(); ++at) {
    const char byte = path[at];
    const bool separates = (byte == '/' && syntax.slashSeparates) ||
                           (byte == '\\' && syntax.backslashSeparates && !secondByte);
    // A second byte never opens a character: with 0x81 a lead byte, 0x81 0x81 0x5C is one
    // character and then a separator.
    const bool opensCharacter =
        !secondByte && isLeadByte(static_cast<unsigned char>(byte), syntax.leadRanges);
    secondByte = opensCharacter;
    stack.endsInSeparator = separates;
    if (!separates)
      continue;
    addComponent(stack, path.substr(start, at - start));
    start = at + 1;
  }
  addComponent(stack, path.substr(start));
}

APIRET finishPath(PathStack& stack, std::string_view& path) {
  if (stack.unstored > 0)
    return ERROR_FILENAME_EXCED_RANGE;
  if (stack.endsInSeparator && stack.count > 0) {
    if (stack.length == stack.text.size())
      return ERROR_FILENAME_EXCED_RANGE;
    stack.text[stack.length++] = stack.separator;
    stack.endsInSeparator = false;
  }
  path = {stack.text.data(), stack.length};
  return NO_ERROR;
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
