// The scenario adaptor of the contract suite: each platform sets up the same
// small world its own way (the simulated system as fixture text, the host
// with children of the test), and the suite then holds the OS/2 calls of
// os/os2.h to their contract on it, with code written once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// CodePage: the character set the world runs under.
enum class CodePage {
  Ascii,    // 367, no lead bytes
  Utf8,     // 1208, no lead bytes
  ShiftJis, // 932, lead bytes 81-9F and E0-FC
};

// Event: what happens to a process of the scenario between the calls.
enum class Event {
  End,   // it ends
  Reuse, // it ends and its id goes to a new process of the same program
};

// ScheduledEvent: an event, and whether it comes after the process is held
// (the simulated system is described before the calls, so it is told when).
struct ScheduledEvent {
  Event event;
  std::string process;
  bool afterHold;
};

// Scenario: processes, each of a program of its own, started with the one
// argument "300", and a child of the caller, under a code page, in a current directory the platform
// chooses.
struct Scenario {
  std::vector<std::string> processes;
  CodePage codePage = CodePage::Ascii;
  std::vector<ScheduledEvent> events;
  std::vector<std::string> ignoringTerm{}; // processes that SIGTERM does not end
  // And "thread", a thread of the caller (not its first one), whose id lies
  // right below that of "next", a child of the caller that runs the
  // caller's own program: no id is listed between the two.
  bool threadBelowNext = false;
};

struct Platform {
  virtual ~Platform() = default;
  // setUp: the scenario made real; "" or why this platform cannot (a skip).
  virtual std::string setUp(const Scenario& scenario) = 0;
  // pidOf: the id of a process of the scenario ("thread" and "next" too).
  virtual std::uint32_t pidOf(const std::string& process) = 0;
  // callerPid: the parent of every process of the scenario, the caller's
  // own process as the calls see it.
  virtual std::uint32_t callerPid() = 0;
  // happen: makes the event happen now; "" or why it cannot (a skip).
  virtual std::string happen(const ScheduledEvent& event) = 0;
  // killed: the processes a kill ended, sorted (a new process under a
  // reused id is named PROCESS+new).
  virtual std::vector<std::string> killed() = 0;
  // signalOf: the name without SIG of the signal the kill of the process
  // sent ("HUP"), "" when it was sent none.
  virtual std::string signalOf(const std::string& process) = 0;
  // The current directory, the one above it and its root, in program
  // notation, without a trailing backslash ("" for the host's root).
  virtual std::string currentDirectory() = 0;
  virtual std::string parentDirectory() = 0;
  virtual std::string root() = 0;
};

// makePlatform: the adaptor of the platform the suite is linked with.
std::unique_ptr<Platform> makePlatform();
