#include "tests/support/status_reader.h"

namespace {

std::uint32_t u16At(std::span<const unsigned char> buffer, std::size_t at) {
  return buffer[at] | std::uint32_t{buffer[at + 1]} << 8;
}

std::uint32_t u32At(std::span<const unsigned char> buffer, std::size_t at) {
  return u16At(buffer, at) | u16At(buffer, at + 2) << 16;
}

} // namespace

std::vector<ListedProcess> readStatusRecords(std::span<const unsigned char> buffer, bool& ended) {
  std::vector<ListedProcess> records;
  ended = false;
  if (buffer.size() < statusHeaderBytes)
    return records;
  for (std::uint64_t at = u32At(buffer, 4); at + statusRecordBytes <= buffer.size();) {
    if (u32At(buffer, at) == 3) {
      ended = true;
      break;
    }
    const std::uint64_t threads = u32At(buffer, at + 4);
    const std::uint32_t threadCount = u16At(buffer, at + 26);
    const std::uint64_t next = threads + statusThreadBytes * threadCount;
    if (threads > buffer.size() || next > buffer.size())
      break;
    records.push_back({u16At(buffer, at + 8) | u16At(buffer, at + 12) << 16,
                       u16At(buffer, at + 10) | u16At(buffer, at + 14) << 16,
                       static_cast<std::uint16_t>(u16At(buffer, at + 24)),
                       static_cast<std::uint16_t>(threadCount)});
    if (next <= at)
      break;
    at = next;
  }
  return records;
}

void putU16(std::vector<unsigned char>& buffer, std::size_t at, std::uint32_t value) {
  buffer[at] = static_cast<unsigned char>(value);
  buffer[at + 1] = static_cast<unsigned char>(value >> 8);
}

void putU32(std::vector<unsigned char>& buffer, std::size_t at, std::uint32_t value) {
  putU16(buffer, at, value & 0xFFFF);
  putU16(buffer, at + 2, value >> 16);
}

std::vector<unsigned char> writeStatusRecords(const std::vector<ListedProcess>& records,
                                              std::size_t size) {
  std::vector<unsigned char> buffer(size);
  if (size < statusHeaderBytes)
    return {};
  putU32(buffer, 4, statusHeaderBytes);
  std::size_t at = statusHeaderBytes;
  for (const ListedProcess& record : records) {
    const std::size_t next = at + statusRecordBytes + statusThreadBytes * record.threadCount;
    if (next + statusRecordBytes > size)
      return {};
    putU32(buffer, at, 1);
    putU32(buffer, at + 4, static_cast<std::uint32_t>(at + statusRecordBytes));
    putU16(buffer, at + 8, record.pid & 0xFFFF);
    putU16(buffer, at + 10, record.parentPid & 0xFFFF);
    putU16(buffer, at + 12, record.pid >> 16);
    putU16(buffer, at + 14, record.parentPid >> 16);
    putU16(buffer, at + 24, record.moduleHandle);
    putU16(buffer, at + 26, record.threadCount);
    at = next;
  }
  if (at + statusRecordBytes > size)
    return {};
  putU32(buffer, at, 3);
  return buffer;
}

const ListedProcess* findListed(const std::vector<ListedProcess>& listed, std::uint32_t pid) {
  for (const ListedProcess& process : listed)
    if (process.pid == pid)
      return &process;
  return nullptr;
}
