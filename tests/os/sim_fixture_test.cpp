// The simulated system: its fixture reader and the OS/2 calls it answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "os/os2.h"
#include "os/sim/sim_system.h"
#include "os/status_buffer.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/status_reader.h"

namespace {

// walkRecords: the records of a well-formed buffer, up to the end record.
std::vector<ListedProcess> walkRecords(std::span<const unsigned char> buffer) {
  // The flag set by readStatusRecords is dropped here, which lets the overflow test walk a buffer
  // that holds just part of the list. Tests that need the full list compare the records or their
  // number.
  bool ended = false;
  return readStatusRecords(buffer, ended);
}

// Reads the name back through the simulated call, not from the module list, so the handle is
// tested along with the path. A failing call gives "<fails>", which keeps it apart from a process
// whose path is empty.
std::string moduleName(std::uint16_t handle) {
  char name[CCHMAXPATH] = {};
  if (DosQueryModuleName(handle, sizeof name, name) != NO_ERROR)
    return "<fails>";
  return name;
}

// Pids run from 1 to count, one process a line, so a pid is also its line number; the tests of
// partial buffers and of the module limit rely on that. Without distinctPaths all the processes
// share the one module C:\P.EXE.
std::string manyProcesses(int count, bool distinctPaths) {
  std::ostringstream text;
  for (int i = 1; i <= count; ++i)
    text << "process " << i << " 0 C:\\P" << (distinctPaths ? std::to_string(i) : "") << ".EXE\n";
  return text.str();
}

// Every word the reader knows is on the fixture pages, as a fixture
// writes it, so that the pages stay the one description of the lines.
TEST(SimFixture, EveryWordItReadsIsOnTheFixturePages) {
  std::string pages;
  for (const char* page : {QUELP_DOC_DIR "/fixture.md", QUELP_DOC_DIR "/fixture-waiting.md"}) {
    std::ifstream file(page, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // A page that cannot be opened reads as empty text, so this stops the test with the page's
    // name instead of reporting every word as absent.
    ASSERT_NE(text.str(), "") << page;
    pages += text.str();
  }
  const std::vector<std::string_view> words = simFixtureWords();
  // A lower bound on the list, since an empty one would let the loop below pass without checking
  // anything.
  EXPECT_GE(words.size(), 25u);
  // Just the opening backtick is matched, so a page may write the word together with its argument
  // inside one code span.
  for (const std::string_view word : words)
    EXPECT_NE(pages.find("`" + std::string(word)), std::string::npos) << word;
}

TEST(SimFixture, ReadsEveryKindOfLine) {
  // The lines mix LF with CRLF ends, blanks with tabs, and comments at the margin with indented
  // ones. The failure settings are merely stored by the load: they change what the simulated calls
  // answer later, so the fixture itself still loads.
  const std::string fixture =
      "# a comment\n"
      "   \t# an indented comment\n"
      "\n"
      "codepage 932\r\n"
      "dbcs 81-9F e0-fc\n"
      "dbcs-fails\n"
      "status-rc 7\n"
      "status-garbage\n"
      "cwd D:\\WORK\\%95%5C\\\n"
      "pathinfo-fails\n"
      "pathinfo-no-memory\n"
      "process 1 0 D:\\OS2\\INIT.EXE\n"
      "process\t70000 4294967295 threads=3 kill-rc=5 C:\\A  B\\%%x.EXE \t\r\n"
      "process 12 1 module-fails threads=0\n"
      "process 13 1 hold-rc=5 replaced exec=C:\\%41.EXE C:\\B.EXE\n"
      "process 14 1 ended C:\\B.EXE\n"
      "process 15 1 ends-when-held C:\\B.EXE\n";
  ASSERT_TRUE(simFixtureLoaded(fixture));
  const SimSystem& system = simSystem();
  EXPECT_EQ(system.codePage, 932u);
  // The hexadecimal digits may be in either case: e0-fc is written in small letters and gives the
  // same range as E0-FC.
  EXPECT_EQ(system.leadByteRanges, (std::vector<LeadByteRange>{{0x81, 0x9F}, {0xE0, 0xFC}}));
  EXPECT_TRUE(system.dbcsFails);
  EXPECT_EQ(system.statusRc, 7u);
  EXPECT_TRUE(system.statusGarbage);
  // %95%5C becomes the two bytes 95 5C, and the backslash after them is kept as a separator.
  EXPECT_EQ(system.currentDirectory, "D:\\WORK\\\x95\x5C\\");
  EXPECT_TRUE(system.pathInfoFails);
  EXPECT_TRUE(system.pathInfoNoMemory);
  // The size is asserted, not just expected, because the checks below index the processes up to 5.
  ASSERT_EQ(system.processes.size(), 6u);
  // This line takes the numbers past 16 bits: pid 70000 must not be cut down, and the parent id is
  // the largest 32-bit value. Its fields are separated by a tab as well as by blanks.
  const SimProcess& big = system.processes[1];
  EXPECT_EQ(big.pid, 70000u);
  EXPECT_EQ(big.parentPid, 4294967295u);
  EXPECT_EQ(big.threadCount, 3);
  EXPECT_EQ(big.killRc, 5u);
  EXPECT_EQ(moduleName(system.processes[0].moduleHandle), "D:\\OS2\\INIT.EXE");
  // The blanks, tab and carriage return after the path are dropped, and %% leaves one percent
  // sign.
  EXPECT_EQ(moduleName(big.moduleHandle), "C:\\A  B\\%x.EXE"); // inner blanks kept
  EXPECT_EQ(moduleName(system.processes[2].moduleHandle), "<fails>");
  const SimProcess& replaced = system.processes[3];
  EXPECT_EQ(replaced.holdRc, 5u);
  EXPECT_EQ(replaced.fate, SimFate::Replaced);
  EXPECT_TRUE(replaced.execed);
  // exec= takes a path with the same escapes, %41 being 'A'. It is kept apart from the module: the
  // handle still names C:\B.EXE, the path at the end of the line.
  EXPECT_EQ(replaced.execPath, "C:\\A.EXE");
  EXPECT_EQ(moduleName(replaced.moduleHandle), "C:\\B.EXE");
  EXPECT_EQ(system.processes[4].fate, SimFate::Ended);
  EXPECT_EQ(system.processes[5].fate, SimFate::EndsWhenHeld);
  EXPECT_EQ(system.processes[0].fate, SimFate::Runs);
  EXPECT_FALSE(system.processes[0].execed);
}

TEST(SimFixture, ReadsTheLinesOfWaiting) {
  ASSERT_TRUE(simFixtureLoaded("wait 250\nkill-after 100\nkill-time 7\n"
                               "process 1 0 ends-after=30 ignores-term ignores-kill C:\\A.EXE\n"
                               "process 2 0 C:\\B.EXE\n"));
  const SimSystem& system = simSystem();
  EXPECT_TRUE(system.waitForEnd);
  // Times are written in milliseconds and kept in nanoseconds, so 250 becomes 250,000,000.
  EXPECT_EQ(system.waitLimit, 250'000'000u);
  EXPECT_EQ(system.killAfter, 100'000'000u);
  EXPECT_EQ(system.killTime, 7'000'000u);
  EXPECT_EQ(system.processes[0].endsAfter, 30'000'000u);
  EXPECT_TRUE(system.processes[0].ignoresTerm);
  EXPECT_TRUE(system.processes[0].ignoresKill);
  EXPECT_EQ(moduleName(system.processes[0].moduleHandle), "C:\\A.EXE");
  EXPECT_FALSE(system.processes[1].ignoresTerm);
  // Zero stands for a process whose line gives no ends-after=.
  EXPECT_EQ(system.processes[1].endsAfter, 0u);
  // wait without a time waits as long as it takes.
  ASSERT_TRUE(simFixtureLoaded("wait\n"));
  EXPECT_TRUE(simSystem().waitForEnd);
  // The largest value means no limit. kill-after has the same default, so a fixture with wait
  // alone sets no time for a kill.
  EXPECT_EQ(simSystem().waitLimit, UINT64_MAX);
  EXPECT_EQ(simSystem().killAfter, UINT64_MAX);
}

TEST(SimFixture, ReadsTheLinesOfTheSignal) {
  ASSERT_TRUE(simFixtureLoaded("signal sighup\nrequire-handler\nargs\n"
                               "process 1 0 handles=HUP,10,RTMAX args=-c,a%20b,,%2C C:\\A.EXE\n"
                               "process 2 0 C:\\B.EXE\n"));
  const SimSystem& system = simSystem();
  // The signal is kept as the line writes it, small letters and SIG prefix included; the load
  // checks that it names a signal but does not rewrite it.
  EXPECT_EQ(system.signal, "sighup");
  EXPECT_TRUE(system.requireHandler);
  EXPECT_TRUE(system.showArguments);
  // Signal n is bit n - 1: HUP is 1 and sets bit 0, 10 sets bit 9, and RTMAX is 64 and sets bit
  // 63. The last one needs the 64-bit constant, as a shift of a 32-bit one by 63 is undefined.
  EXPECT_EQ(system.processes[0].handles, (1u << 0) | (1u << 9) | (std::uint64_t{1} << 63));
  // Commas split the list before the escapes are decoded, and each argument is put after one
  // blank. "-c", "a b", an empty argument and "," give two blanks in a row where the empty one
  // stands, and %2C stays a comma inside its argument.
  EXPECT_EQ(system.processes[0].arguments, " -c a b  ,");
  EXPECT_EQ(moduleName(system.processes[0].moduleHandle), "C:\\A.EXE");
  EXPECT_EQ(system.processes[1].handles, 0u);
  EXPECT_EQ(system.processes[1].arguments, "");
}

TEST(SimFixture, DefaultsAndEmptyPaths) {
  // One line ends right after the parent id and the other in blanks. Both have an empty path,
  // which counts as a module like any other, so the two processes share a handle and its name
  // reads as "" without an error.
  ASSERT_TRUE(simFixtureLoaded("process 5 1\nprocess 6 1   \n"));
  const SimSystem& system = simSystem();
  EXPECT_EQ(system.codePage, 437u);
  EXPECT_TRUE(system.leadByteRanges.empty());
  EXPECT_FALSE(system.dbcsFails || system.statusGarbage || system.pathInfoFails);
  EXPECT_EQ(system.statusRc, 0u);
  EXPECT_EQ(system.currentDirectory, "C:\\");
  ASSERT_EQ(system.processes.size(), 2u);
  EXPECT_EQ(system.processes[0].threadCount, 0);
  EXPECT_EQ(system.processes[0].killRc, 0u);
  EXPECT_EQ(moduleName(system.processes[0].moduleHandle), "");
  EXPECT_EQ(system.processes[0].moduleHandle, system.processes[1].moduleHandle);
  // Loading replaces the whole system, so an empty fixture also removes the processes of the one
  // before.
  ASSERT_TRUE(simFixtureLoaded(""));
  EXPECT_TRUE(simSystem().processes.empty());
}

TEST(SimFixture, DecodesEscapesInPaths) {
  struct Row {
    const char* written;
    std::string decoded;
  };
  const Row rows[] = {
      {"C:\\%41%62c.EXE", "C:\\Abc.EXE"},
      {"C:\\100%%", "C:\\100%"},
      {"C:\\%%41", "C:\\%41"}, // %% first, so the 41 stays text
      {"C:\\%95%5C.EXE", "C:\\\x95\x5C.EXE"},
      {"%ff%FF", "\xFF\xFF"},
      {"%6Dodule-fails", "module-fails"}, // a path that reads like an option
      {"%20lead", " lead"},
  };
  for (const Row& row : rows) {
    // The row's text ends the fixture without a newline, which the reader accepts. Options are
    // recognised before escapes are decoded, so %6Dodule-fails is a path, whereas module-fails
    // written plainly would be taken as the option.
    ASSERT_TRUE(simFixtureLoaded(std::string("process 1 0 ") + row.written)) << row.written;
    EXPECT_EQ(moduleName(simSystem().processes[0].moduleHandle), row.decoded) << row.written;
  }
}

TEST(SimFixture, ReportsMalformedLines) {
  struct Row {
    std::string fixture;
    // The complete message, compared exactly, so a change of wording in the reader has to be made
    // here too.
    std::string error;
  };
  const Row rows[] = {
      {"bogus 1", "line 1: unknown keyword 'bogus'"},
      {"\n# fine\nCodepage 437", "line 3: unknown keyword 'Codepage'"},
      {"codepage", "line 1: codepage needs a decimal number of 32 bits, not ''"},
      {"codepage -1", "line 1: codepage needs a decimal number of 32 bits, not '-1'"},
      {"codepage 4294967296",
       "line 1: codepage needs a decimal number of 32 bits, not '4294967296'"},
      {"codepage 437 850", "line 1: codepage takes one number"},
      {"codepage 437\ncodepage 850", "line 2: codepage is already given on line 1"},
      {"status-rc 0x10", "line 1: status-rc needs a decimal number of 32 bits, not '0x10'"},
      {"dbcs", "line 1: dbcs needs at least one range"},
      {"dbcs 81", "line 1: bad dbcs range '81' (want LO-HI in hexadecimal)"},
      {"dbcs 81-G0", "line 1: bad dbcs range '81-G0' (want LO-HI in hexadecimal)"},
      {"dbcs 81-100", "line 1: bad dbcs range '81-100' (want LO-HI in hexadecimal)"},
      {"dbcs 9F-81", "line 1: bad dbcs range '9F-81' (want 01 <= LO <= HI)"},
      {"dbcs 00-81", "line 1: bad dbcs range '00-81' (want 01 <= LO <= HI)"},
      {"dbcs 1-1 2-2 3-3 4-4 5-5 6-6 7-7 8-8", "line 1: more than 7 dbcs ranges"},
      {"dbcs-fails now", "line 1: dbcs-fails takes no argument"},
      {"status-garbage\nstatus-garbage", "line 2: status-garbage is already given on line 1"},
      {"pathinfo-fails x", "line 1: pathinfo-fails takes no argument"},
      {"cwd", "line 1: cwd needs a path"},
      {"cwd WORK", "line 1: cwd must be a full path X:\\..."},
      {"cwd D:", "line 1: cwd must be a full path X:\\..."},
      {"cwd 1:\\", "line 1: cwd must be a full path X:\\..."},
      {"cwd C:\\" + std::string(257, 'a'), "line 1: cwd has 260 bytes or more"},
      {"cwd C:\\%4", "line 1: bad escape '%4' (want %XX or %%)"},
      {"process", "line 1: process needs a decimal PID of 32 bits, not ''"},
      {"process 1", "line 1: process needs a decimal PPID of 32 bits, not ''"},
      {"process x 1 A", "line 1: process needs a decimal PID of 32 bits, not 'x'"},
      {"process 4294967296 1 A",
       "line 1: process needs a decimal PID of 32 bits, not '4294967296'"},
      {"process 1 4294967296 A",
       "line 1: process needs a decimal PPID of 32 bits, not '4294967296'"},
      {"process 1 0 threads= A",
       "line 1: threads= needs a decimal number up to 65535, not 'threads='"},
      {"process 1 0 threads=65536 A",
       "line 1: threads= needs a decimal number up to 65535, not 'threads=65536'"},
      {"process 1 0 kill-rc=-5 A",
       "line 1: kill-rc= needs a decimal number of 32 bits, not 'kill-rc=-5'"},
      {"process 1 0 threads=1 threads=2 A", "line 1: process option 'threads=' given twice"},
      {"process 1 0 module-fails module-fails A",
       "line 1: process option 'module-fails' given twice"},
      {"process 1 0 C:\\%G1", "line 1: bad escape '%G1' (want %XX or %%)"},
      {"process 1 0 hold-rc=x A",
       "line 1: hold-rc= needs a decimal number of 32 bits, not 'hold-rc=x'"},
      {"process 1 0 ended replaced A",
       "line 1: process options ended, ends-when-held, replaced and replaced-when-held exclude "
       "each other"},
      {"process 1 0 ended ended A",
       "line 1: process options ended, ends-when-held, replaced and replaced-when-held exclude "
       "each other"},
      {"process 1 0 exec= A", "line 1: exec= needs a path"},
      {"process 1 0 exec=C:\\%G1 A", "line 1: bad escape '%G1' (want %XX or %%)"},
      {"process 1 0 exec=A exec=B C", "line 1: process option 'exec=' given twice"},
      {"process 1 0 C:\\A%", "line 1: bad escape '%' (want %XX or %%)"},
      {"process 1 0 C:\\A%00B", "line 1: %00 is not allowed in a path"},
      {std::string("process 1 0 C:\\A\0B", 18), "line 1: NUL byte in the line"},
      {"process 1 0 A\nprocess 2 0 B\n\nprocess 1 2 C", "line 4: pid 1 is already named on line 1"},
      {"wait 1.5", "line 1: wait needs a decimal number of 32 bits, not '1.5'"},
      {"kill-after", "line 1: kill-after needs a decimal number of 32 bits, not ''"},
      {"kill-time 1 2", "line 1: kill-time takes one number"},
      {"wait\nwait 5", "line 2: wait is already given on line 1"},
      {"process 1 0 ends-after=-1 A",
       "line 1: ends-after= needs a decimal number of 32 bits, not 'ends-after=-1'"},
      {"process 1 0 ignores-term ignores-term A",
       "line 1: process option 'ignores-term' given twice"},
      {"signal FOO", "line 1: signal needs a signal's name or number, not 'FOO'"},
      {"signal HUP INT", "line 1: signal takes one name"},
      {"signal", "line 1: signal needs a signal's name or number, not ''"},
      {"require-handler 1", "line 1: require-handler takes no argument"},
      {"process 1 0 handles= A", "line 1: handles= needs a signal"},
      {"process 1 0 handles=HUP,,INT A",
       "line 1: handles= needs signals' names or numbers, not ''"},
      {"process 1 0 handles=RTMAX+1 A",
       "line 1: handles= needs signals' names or numbers, not 'RTMAX+1'"},
      {"process 1 0 args=%0 A", "line 1: bad escape '%0' (want %XX or %%)"},
  };
  for (const Row& row : rows) {
    // A new string for each row, so text left by an earlier refusal cannot satisfy the comparison.
    std::string error;
    EXPECT_EQ(loadSimFixture(row.fixture, error), Result::Refused) << row.fixture;
    EXPECT_EQ(error, row.error) << row.fixture;
    // A failed load leaves the default system, never half of the fixture.
    EXPECT_TRUE(simSystem().processes.empty()) << row.fixture;
    EXPECT_EQ(simSystem().codePage, 437u) << row.fixture;
  }
}

TEST(SimFixture, SharesModuleHandlesBetweenProcessesOfOneModule) {
  ASSERT_TRUE(simFixtureLoaded("process 1 0 C:\\A.EXE\n"
                               "process 2 0 C:\\B.EXE\n"
                               "process 3 0 C:\\A.EXE\n"
                               "process 4 0 module-fails C:\\A.EXE\n"));
  // Handles are given from 1 in the order modules first appear, and a path seen before gets its
  // old handle back: A, B, A give 1, 2, 1. A process with module-fails gets a handle of its own
  // even for a known path, since a shared one would make the name fail for process 1 as well.
  const auto& processes = simSystem().processes;
  EXPECT_EQ(processes[0].moduleHandle, 1);
  EXPECT_EQ(processes[1].moduleHandle, 2);
  EXPECT_EQ(processes[2].moduleHandle, 1);
  EXPECT_EQ(processes[3].moduleHandle, 3);
  EXPECT_EQ(moduleName(3), "<fails>");
  EXPECT_EQ(moduleName(0), "<fails>"); // no module has handle 0
  EXPECT_EQ(moduleName(4), "<fails>");

  // More processes than a 16-bit handle counts, all of one module.
  ASSERT_TRUE(simFixtureLoaded(manyProcesses(70000, false)));
  // The limit is on modules, not on processes: 70000 lines with one path use a single handle.
  EXPECT_EQ(simSystem().processes.size(), 70000u);
  EXPECT_EQ(simSystem().modules.size(), 1u);
  // 65535 is the largest 16-bit handle and must still work. One more distinct path is refused on
  // its own line, 65536, instead of wrapping to handle 0.
  ASSERT_TRUE(simFixtureLoaded(manyProcesses(65535, true)));
  EXPECT_EQ(simSystem().processes.back().moduleHandle, 65535);
  EXPECT_EQ(moduleName(65535), "C:\\P65535.EXE");
  std::string error;
  EXPECT_EQ(loadSimFixture(manyProcesses(65536, true), error), Result::Refused);
  EXPECT_EQ(error, "line 65536: more than 65535 distinct modules");
}

TEST(SimCalls, ModuleNameNeedsRoomForTheTerminator) {
  // 259 characters and the terminator fill a buffer of CCHMAXPATH exactly. The second path has 260
  // and so loads without error, but its name does not fit when asked for.
  const std::string longest(259, 'L');
  ASSERT_TRUE(simFixtureLoaded("process 1 0 " + longest + "\nprocess 2 0 " + longest + "M\n"));
  char name[CCHMAXPATH];
  EXPECT_EQ(DosQueryModuleName(1, sizeof name, name), NO_ERROR);
  EXPECT_EQ(std::string(name), longest);
  EXPECT_EQ(DosQueryModuleName(2, sizeof name, name), ERROR_BUFFER_OVERFLOW);
  // The same name with room for 259 bytes is one byte short, so the length passed in decides and
  // not the real size of the array.
  EXPECT_EQ(DosQueryModuleName(1, 259, name), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryModuleName(3, sizeof name, name), ERROR_INVALID_HANDLE);
}

TEST(SimCalls, StatusBufferHoldsTheProcessLinesInOrder) {
  ASSERT_TRUE(simFixtureLoaded("process 1 0 C:\\A.EXE\n"
                               "process 70000 1 threads=2 C:\\B.EXE\n"
                               "process 3 4294967295 threads=65535 C:\\A.EXE\n"
                               "process 4 3 C:\\C.EXE\n"));
  std::vector<unsigned char> buffer(4u << 20);
  ASSERT_EQ(DosQProcStatus(buffer.data(), static_cast<std::uint32_t>(buffer.size())), NO_ERROR);
  // Each record reads pid, parent, module handle, thread count. The third one repeats C:\A.EXE and
  // so has handle 1 again, and pid 3 after 70000 shows that records keep the order of the lines
  // and are not sorted.
  const std::vector<ListedProcess> expected = {
      {1, 0, 1, 0}, {70000, 1, 2, 2}, {3, 4294967295u, 1, 65535}, {4, 3, 3, 0}};
  EXPECT_EQ(walkRecords(buffer), expected);
  EXPECT_EQ(DosQProcStatus(nullptr, 100), ERROR_INVALID_PARAMETER);
}

TEST(SimCalls, StatusBufferOverflowsAndThenFits) {
  // 3000 records of 32 bytes do not fit the first 65280 bytes.
  ASSERT_TRUE(simFixtureLoaded(manyProcesses(3000, false)));
  // 3000 records of 32 bytes need 96000 bytes, so 0xFF00 (65280) overflows and twice that (130560)
  // has room for them and the header.
  std::vector<unsigned char> buffer(0xFF00);
  EXPECT_EQ(DosQProcStatus(buffer.data(), 0xFF00), ERROR_BUFFER_OVERFLOW);
  const std::vector<ListedProcess> partial = walkRecords(buffer);
  // Asserted because back() on an empty list is undefined.
  ASSERT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), 3000u);
  // Pids equal their place in the fixture, so the last pid matches the count when nothing was
  // skipped or cut in half.
  EXPECT_EQ(partial.back().pid, partial.size()); // whole records, in order
  buffer.assign(2 * 0xFF00, 0);
  EXPECT_EQ(DosQProcStatus(buffer.data(), 2 * 0xFF00), NO_ERROR);
  EXPECT_EQ(walkRecords(buffer).size(), 3000u);
}

TEST(SimCalls, StatusRcComesWithTheRecordsAfterAnyOverflow) {
  ASSERT_TRUE(simFixtureLoaded("status-rc 8\n" + manyProcesses(3000, false)));
  std::vector<unsigned char> buffer(0xFF00);
  // A full buffer outranks the fixture's code: the caller first sees the overflow and grows the
  // buffer, and 8 comes back once everything fits, with the full list beside it.
  EXPECT_EQ(DosQProcStatus(buffer.data(), 0xFF00), ERROR_BUFFER_OVERFLOW);
  buffer.assign(4 * 0xFF00, 0);
  EXPECT_EQ(DosQProcStatus(buffer.data(), 4 * 0xFF00), 8u);
  EXPECT_EQ(walkRecords(buffer).size(), 3000u);
  // A status-rc of 0 is accepted and acts as if the line were left out.
  ASSERT_TRUE(simFixtureLoaded("status-rc 0\nprocess 1 0 A"));
  EXPECT_EQ(DosQProcStatus(buffer.data(), 0xFF00), NO_ERROR);
}

TEST(SimCalls, StatusGarbageLeavesNoValidChain) {
  ASSERT_TRUE(simFixtureLoaded("status-rc 8\nstatus-garbage\nprocess 1 0 A\n"));
  // The buffers begin with different contents, zeros and 0x11, so equal results show that the
  // noise covers all the bytes and depends on nothing that was there before.
  std::vector<unsigned char> first(0xFF00), second(0xFF00, 0x11);
  EXPECT_EQ(DosQProcStatus(first.data(), 0xFF00), 8u);
  EXPECT_EQ(DosQProcStatus(second.data(), 0xFF00), 8u);
  EXPECT_EQ(first, second); // deterministic
  using namespace statusLayout;
  // The header still points at the first record, so a reader does get as far as the noise. There
  // it meets a type that is neither a process nor the end, and a thread offset of at least 2 GiB,
  // far outside the buffer.
  EXPECT_EQ(readU32(first, firstProcessOffset), headerSize);
  const std::uint32_t type = readU32(first, headerSize + recordType);
  EXPECT_NE(type, processRecordType);
  EXPECT_NE(type, endRecordType);
  EXPECT_GE(readU32(first, headerSize + threadOffset), 0x80000000u);
  // A buffer too small for a record gets noise too, and nothing past it.
  std::vector<unsigned char> tiny(24, 0);
  // With 8 bytes the call returns the fixture's code, not an overflow, and the 16 bytes behind
  // them must keep their zeros.
  EXPECT_EQ(DosQProcStatus(tiny.data(), 8), 8u);
  EXPECT_EQ(std::vector<unsigned char>(tiny.begin() + 8, tiny.end()),
            std::vector<unsigned char>(16, 0));
}

// What the calls themselves promise is the contract suite's
// (tests/os/contract); here, the log that scripts read.
TEST(SimCalls, KillLogHasEveryCallWithItsCode) {
  // The random number keeps test runs that share the temporary directory from writing to one
  // another's log.
  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("quelp-sim-log-" + std::to_string(std::random_device{}()));
  ASSERT_EQ(setenv("QUELP_SIM_LOG", log.c_str(), 1), 0);
  ASSERT_TRUE(simFixtureLoaded("process 12 1 A\nprocess 70000 1 kill-rc=5 B\n"));
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, 12), ERROR_INVALID_PROCID); // not held: refused, logged
  // A kill needs a hold taken first with the pid and the module name; the same kill that gave 303
  // above now succeeds.
  ASSERT_EQ(PortHoldProcess(12, "A"), NO_ERROR);
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, 12), NO_ERROR);
  ASSERT_EQ(PortHoldProcess(70000, "B"), NO_ERROR);
  // A wrong action code is refused with 87 and leaves the process as it was. The hold survives
  // too, so the next call reaches 70000 and returns its kill-rc of 5.
  EXPECT_EQ(DosKillProcess(0, 70000), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, 70000), 5u);
  EXPECT_EQ(PortHoldProcess(12, "A"), ERROR_INVALID_PROCID); // killed: no longer there, no line
  unsetenv("QUELP_SIM_LOG");
  // 4464 is 70000 cut to 16 bits, so a pid shortened anywhere on the way would show here or in the
  // log.
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, 4464), ERROR_INVALID_PROCID); // logged in memory only
  // Each line gives the call, the action code, the pid and the result. Refused calls are written
  // as well, while holds leave no line.
  const std::string lines = "DosKillProcess 1 12 303\n"
                            "DosKillProcess 1 12 0\n"
                            "DosKillProcess 0 70000 87\n"
                            "DosKillProcess 1 70000 5\n";
  std::ifstream file(log);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), lines);
  // The log in memory does not depend on the variable, so it has one line more than the file.
  EXPECT_EQ(simKillLog(), lines + "DosKillProcess 1 4464 303\n");
  std::filesystem::remove(log);
  // A load clears the log, and what the calls changed: 12 runs again.
  ASSERT_TRUE(simFixtureLoaded("process 12 1 A\n"));
  EXPECT_EQ(simKillLog(), "");
  EXPECT_EQ(PortHoldProcess(12, "A"), NO_ERROR);
  // Gives the hold back, so the test does not end with process 12 still held.
  PortReleaseProcess();
}

// Ids that read as negative name no one process on the host, which holds
// none of them; a fixture line that names one is refused the same way.
TEST(SimCalls, HoldRefusesIdsThatNameNoOneProcess) {
  // 2147483647 is the largest id that stays positive as a signed 32-bit number. The load accepts
  // all three lines, so the refusals below come from the calls and not from the fixture reader.
  ASSERT_TRUE(simFixtureLoaded("process 2147483647 1 A\nprocess 2147483648 1 A\n"
                               "process 4294967295 1 A\n"));
  EXPECT_EQ(PortHoldProcess(2147483647u, "A"), NO_ERROR);
  for (const std::uint32_t pid : {2147483648u, 4294967295u}) {
    EXPECT_EQ(PortHoldProcess(pid, "A"), ERROR_INVALID_PROCID) << pid;
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), ERROR_INVALID_PROCID) << pid;
  }
}

TEST(SimCalls, PathInfoQualifiesAgainstTheCurrentDirectory) {
  struct Row {
    std::string fixture;
    std::string path;
    std::string full; // "" where the call fails
  };
  // With "C:\" in front this makes 253 characters, a long name that still fits the result buffer.
  const std::string longName(250, 'n');
  // The path is joined to the current directory first and its dots are resolved afterwards:
  // ..\X\*.EX? under D:\WORK\SUB drops SUB and gives D:\WORK\X\*.EX?, wildcards untouched. A ".."
  // at the root is ignored, and "..." is an ordinary name. A backslash at the end of the path is
  // kept. The current directory's own dots are resolved as well, so D:\A\..\B\. with C gives
  // D:\B\C.
  const Row rows[] = {
      {"", "A.EXE", "C:\\A.EXE"},
      {"cwd D:\\WORK\\SUB", "A.EXE", "D:\\WORK\\SUB\\A.EXE"},
      {"cwd D:\\WORK\\SUB", "\\OS2\\CMD.EXE", "D:\\OS2\\CMD.EXE"},
      {"cwd D:\\WORK\\SUB", "e:\\Os2\\cmd.exe", "e:\\Os2\\cmd.exe"}, // case kept
      {"cwd D:\\WORK\\SUB", "..\\X\\*.EX?", "D:\\WORK\\X\\*.EX?"},
      {"cwd D:\\WORK\\SUB", "C:\\..\\.\\X\\.\\Y\\..\\Z", "C:\\X\\Z"},
      {"cwd D:\\WORK\\SUB", ".\\", "D:\\WORK\\SUB\\"},
      {"cwd D:\\WORK\\SUB", "..\\..\\", "D:\\"},
      {"cwd D:\\WORK\\SUB", "\\", "D:\\"},
      {"cwd D:\\WORK\\SUB", "...\\A", "D:\\WORK\\SUB\\...\\A"},
      // A drive without a backslash: relative to the current directory on
      // its drive (letter case ignored), to the drive's root on any other.
      {"cwd C:\\OS2\\SUB", "C:..\\A.EXE", "C:\\OS2\\A.EXE"},
      {"cwd C:\\OS2\\SUB", "c:B\\A.EXE", "C:\\OS2\\SUB\\B\\A.EXE"},
      {"cwd C:\\OS2\\SUB", "C:", "C:\\OS2\\SUB"},
      {"cwd C:\\OS2\\SUB", "D:.\\X.EXE", "D:\\X.EXE"},
      {"cwd C:\\OS2\\SUB", "d:..\\X.EXE", "d:\\X.EXE"}, // never above the root
      {"cwd D:\\WORK\\SUB", "X:A", "X:\\A"},
      {"cwd D:\\WORK\\SUB", "1:A", "D:\\WORK\\SUB\\1:A"}, // no drive letter
      {"cwd D:\\A\\..\\B\\.", "C", "D:\\B\\C"},
      {"cwd D:\\A\\", "C", "D:\\A\\C"},
      {"dbcs 81-9F\ncwd D:\\%95%5C", "C", "D:\\\x95\\\\C"}, // 5C there ends a character
      // 0x95 0x5C is one double-byte character, not a separator.
      {"dbcs 81-9F", "\x95\\..\\A", "C:\\\x95\\..\\A"},
      {"dbcs 81-9F", "B\\\x95\\.\\A", "C:\\B\\\x95\\.\\A"},
      {"", "B\\\x95\\.\\A", "C:\\B\\\x95\\A"},
      {"dbcs 81-9F", "B\\\x95", "C:\\B\\\x95"}, // a lead byte at the end
      {"", "\x95\\..\\A", "C:\\A"},
      {"", "\\" + longName, "C:\\" + longName},
      {"pathinfo-fails", "A.EXE", ""},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(simFixtureLoaded(row.fixture)) << row.fixture;
    char buffer[CCHMAXPATH] = {};
    const APIRET rc = DosQueryPathInfo(row.path.c_str(), FIL_QUERYFULLNAME, buffer, sizeof buffer);
    // No successful row has an empty result, so the empty string can mark a failure; the exact
    // code is left open.
    if (row.full.empty()) {
      EXPECT_NE(rc, NO_ERROR) << row.path;
    } else {
      EXPECT_EQ(rc, NO_ERROR) << row.path;
      EXPECT_EQ(std::string(buffer), row.full) << row.fixture << " / " << row.path;
    }
  }
}

TEST(SimCalls, CodePageAndLeadByteRanges) {
  std::uint32_t pages[3] = {}, count = 0;
  ASSERT_TRUE(simFixtureLoaded(""));
  // The first entry is the current code page, 437 when the fixture names none.
  EXPECT_EQ(DosQueryCp(sizeof pages, pages, &count), NO_ERROR);
  EXPECT_EQ(pages[0], 437u);
  ASSERT_TRUE(simFixtureLoaded("codepage 932\ndbcs 81-9F E0-FC"));
  EXPECT_EQ(DosQueryCp(sizeof pages, pages, &count), NO_ERROR);
  EXPECT_EQ(pages[0], 932u);

  // Code page 0 asks for the current one, whichever the fixture has set.
  const COUNTRYCODE current{0, 0};
  char vector[16];
  // A filler that is neither a range here nor a zero shows where writing stops: two ranges and the
  // zero pair take 6 bytes, and the seventh must still be 0x55.
  std::fill(std::begin(vector), std::end(vector), '\x55');
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &current, vector), NO_ERROR);
  EXPECT_EQ(std::string(vector, 7), std::string("\x81\x9F\xE0\xFC\0\0\x55", 7));
  // The fixture's code page by its number; any other is unknown.
  const COUNTRYCODE named{0, 932}, other{0, 850};
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &named, vector), NO_ERROR);
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &other, vector), ERROR_INVALID_PARAMETER);

  // Seven ranges take 14 bytes, and the terminating pair fills the vector to its last byte. The
  // strings are built with a length because the zeros are part of what is compared.
  ASSERT_TRUE(simFixtureLoaded("dbcs 1-2 3-4 5-6 7-8 9-A B-C D-E"));
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &current, vector), NO_ERROR);
  EXPECT_EQ(std::string(vector, 16), std::string("\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\0\0", 16));
  ASSERT_TRUE(simFixtureLoaded(""));
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &current, vector), NO_ERROR);
  // Without ranges the terminating pair alone is written, so the caller still finds an end.
  EXPECT_EQ(std::string(vector, 2), std::string("\0\0", 2));
  // dbcs-fails makes the call fail even though the fixture also gives a range.
  ASSERT_TRUE(simFixtureLoaded("dbcs 81-9F\ndbcs-fails"));
  EXPECT_NE(DosQueryDBCSEnv(sizeof vector, &current, vector), NO_ERROR);
}

} // namespace
