/*
 * Narrows what the calling process can do, in steps that cannot be undone. enter() sets
 * no_new_privs first, because an unprivileged process may apply neither Landlock nor a seccomp
 * filter without it, then adds the two layers and stops at the first error. Both layers bind the
 * calling thread and whatever it starts later, so enter() has to run before other threads exist.
 * The steps share one Report, where a flag turns true only after its kernel call succeeded.
 * die_with() is a separate call that ties the process to its parent.
 */
#include "sandbox.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vexlo::media::sandbox {

namespace {

// Landlock's interface, spelt out here: the system's headers may be older than the kernel.
struct RulesetAttr {
    // The kernel reads this struct by offset, so field order and width are fixed; the offsets also
    // serve as the sizes for older ABIs.
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;  // ABI 4
    std::uint64_t scoped;              // ABI 6
};
constexpr unsigned create_ruleset_version = 1u << 0;
// Bits 0 to 12, thirteen rights, 0x1fff.
constexpr std::uint64_t fs_abi1 = (1ull << 13) - 1;  // execute … make_sym
constexpr std::uint64_t fs_refer = 1ull << 13;       // ABI 2
constexpr std::uint64_t fs_truncate = 1ull << 14;    // ABI 3
constexpr std::uint64_t fs_ioctl_dev = 1ull << 15;   // ABI 5
constexpr std::uint64_t net_bind_tcp = 1ull << 0, net_connect_tcp = 1ull << 1;  // ABI 4
constexpr std::uint64_t scope_abstract_unix = 1ull << 0, scope_signal = 1ull << 1;  // ABI 6

#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_restrict_self = 446;
#endif

#if defined(__x86_64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
#else
#error "the media sandbox knows x86-64 and ARM64"
#endif

#ifndef __NR_io_uring_setup
#define __NR_io_uring_setup 425
#endif

}  // namespace

bool die_with(int parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // The parent may have gone before the line above: then nobody would kill us.
    return ::getppid() == parent;
}

// A kernel without Landlock leaves `error` empty and the flags false, so enter() carries on; a
// failure once Landlock has answered sets `error` and ends it.
void restrict_paths_and_network(Report& report) {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, create_ruleset_version);
    if (abi <= 0) return;  // no Landlock here: the other layers still hold
    report.landlock_abi = static_cast<int>(abi);
    RulesetAttr attr{};
    // The kernel refuses a ruleset naming rights it doesn't know, so each is added only from its
    // ABI on. ABI 3 gives bits 0 to 14, 0x7fff, without the ioctl right.
    attr.handled_access_fs = fs_abi1 | (abi >= 2 ? fs_refer : 0) | (abi >= 3 ? fs_truncate : 0) | (abi >= 5 ? fs_ioctl_dev : 0);
    // The size grows with the ABI: 8 bytes up to ABI 3, 16 for 4 and 5, 24 from 6.
    std::size_t size = offsetof(RulesetAttr, handled_access_net);
    if (abi >= 4) {
        attr.handled_access_net = net_bind_tcp | net_connect_tcp;
        size = offsetof(RulesetAttr, scoped);
    }
    if (abi >= 6) {
        attr.scoped = scope_abstract_unix | scope_signal;
        size = sizeof attr;
    }
    // Every right handled and no rule that grants one: no path opens, no port connects.
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0);
    if (ruleset < 0) {
        report.error = std::string("landlock_create_ruleset: ") + std::strerror(errno);
        return;
    }
    const long done = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    // Kept before close(), which may overwrite errno.
    const int why = errno;
    ::close(static_cast<int>(ruleset));
    if (done != 0) {
        report.error = std::string("landlock_restrict_self: ") + std::strerror(why);
        return;
    }
    report.files = true;
    report.tcp = abi >= 4;
    report.scoped = abi >= 6;
}

void allow_only_unix_sockets(Report& report) {
    // The errno travels in the low 16 bits of the filter's return value.
    constexpr std::uint32_t refuse_family = SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA);
    constexpr std::uint32_t not_here = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
    // The two numbers ending a jump say how many instructions to skip when true and when false: a
    // call other than socket skips 3 and lands on the final allow. The architecture is tested
    // first, since call numbers mean something only within one. Loading the family overwrites the
    // call number, so that test has to come last.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        // x32 system calls reach the same kernel code under other numbers.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, not_here),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        // The family is the first argument's low 32 bits (little-endian machines).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, refuse_family),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // Counted from the array because its length varies: 13 instructions on x86-64, 11 on ARM64.
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        report.error = std::string("seccomp: ") + std::strerror(errno);
        return;
    }
    report.seccomp = true;
}

Report enter() {
    Report report;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        report.error = std::string("no_new_privs: ") + std::strerror(errno);
        return report;
    }
    restrict_paths_and_network(report);
    if (!report.error.empty()) return report;
    allow_only_unix_sockets(report);
    return report;
}

}  // namespace vexlo::media::sandbox
