// What the media process may do once it has its descriptors: it parses files a
// stranger may have made, with libraries that have had their share of bugs, so
// a fault it is tricked into can reach nothing the job was not given.
//   - no new privileges (no set-uid program can lift it back out);
//   - it dies with the app (the parent's death kills it);
//   - Landlock: no file or folder may be opened by any path, no TCP port bound or
//     connected to, and (where the kernel has it) no abstract UNIX socket reached
//     and no signal sent outside its own domain; descriptors opened before stay usable;
//   - seccomp: socket() fails for every family but AF_UNIX, and io_uring (which could
//     make sockets around that check) is not there; a foreign system-call ABI kills it.
// Older kernels without Landlock, or without some of its rights, get what they have.
#pragma once

#include <string>

namespace vexlo::media::sandbox {

// What was put in place.
struct Report {
    int landlock_abi = 0;    // 0: the kernel has no Landlock
    bool files = false;      // opening by path refused
    bool tcp = false;        // TCP bind/connect refused
    bool scoped = false;     // abstract UNIX sockets and signals kept inside
    bool seccomp = false;    // sockets other than AF_UNIX refused
    std::string error;       // a step that failed and should not have
};

// Dies by SIGKILL when the process `parent` ends; false when it has already.
bool die_with(int parent);

// Landlock's part alone (tests check each part on its own).
void restrict_paths_and_network(Report& report);
// seccomp's part alone; needs no_new_privs first.
void allow_only_unix_sockets(Report& report);

// Everything above, in order. Returns what holds.
Report enter();

}  // namespace vexlo::media::sandbox
