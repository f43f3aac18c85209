// What the host platform's tests share beyond tests/support: a snapshot
// walked from the buffer, holds taken from it, and the check that a kill
// refuses an id given to a newer process.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/os2.h"
#include "tests/support/host_support.h"
#include "tests/support/status_reader.h"

// takeSnapshot: querySnapshot (tests/support/status_reader.h); empty when
// the call fails. Parent ids are read unless fields says otherwise; with
// PSF_SCOPE, of the processes of scope.
std::vector<ListedProcess> takeSnapshot(std::uint32_t fields = PSF_MODULES | PSF_PARENTS,
                                        const std::vector<std::uint32_t>& scope = {});

// takeScopedAlike: takeSnapshot of the pids alone (fields and PSF_SCOPE),
// checked to list exactly those of them that whole lists, each with the same
// record but for its module handle; its records.
std::vector<ListedProcess> takeScopedAlike(const std::vector<ListedProcess>& whole,
                                           const std::vector<std::uint32_t>& pids,
                                           std::uint32_t fields = PSF_MODULES | PSF_PARENTS);

// waitUntilExec: waits up to 5 s until /proc/PID/exe names program.
bool waitUntilExec(pid_t pid, const std::string& program);

// holdFromSnapshot: PortHoldProcess for the pid with the module name the
// latest snapshot gave it (303 when the snapshot has no such record).
APIRET holdFromSnapshot(const std::vector<ListedProcess>& listed, pid_t pid);

// giveIdToNewChild: kills and reaps old, one of children, then starts a child
// running program with old's id (clone3, root only); its id, or -1 with errno
// (EEXIST: the id was taken by another process meanwhile).
pid_t giveIdToNewChild(Children& children, pid_t old, const std::string& program);

// expectUntouchedThenEnd: the child was not signalled; then kills and reaps it.
void expectUntouchedThenEnd(pid_t child);

// descriptorsFree: a limit of open files that leaves free only the lowest
// free descriptor and the spare ones after it (0 spare: that one alone),
// with the hard limit of saved; RLIM_INFINITY when no descriptor is free.
rlimit descriptorsFree(const rlimit& saved, int spare = 0);
