// The media process's sandbox, each layer in a child process of its own: what it
// refuses, and that what the job was given still works.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <functional>

#include "sandbox.hpp"

namespace vexlo::media::sandbox {
namespace {

// Runs `check` in a forked child; its exit code (0: every expectation held, else the number of the one that failed).
int in_child(const std::function<int()>& check) {
    // The restrictions tried here cannot be taken back by the process that puts them on, so each
    // check needs a throwaway child. The captures of `check` stay valid there because fork copies
    // the memory.
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
    // which would otherwise print the test output twice.
    if (pid == 0) ::_exit(check());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is kept apart from the small step numbers: SIGKILL, 9, comes back as 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A loopback TCP port something listens on.
int listening(int& port) {
    // The caller owns the returned descriptor and must keep it open for as long as the port should
    // answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so bind lets the kernel choose a free one, and
    // getsockname then writes the chosen one back into `a`.
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return fd;
}

// Gives 0 on success and the negated errno otherwise, so a test can tell a refusal by the sandbox
// (-EACCES) from a port nobody listens on (-ECONNREFUSED).
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -errno;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Saved before close, which may overwrite errno.
    const int why = errno;
    ::close(fd);
    return r == 0 ? 0 : -why;
}

// With a null ruleset, size 0 and flag 1 the call creates nothing and returns the highest Landlock
// ABI version. Without Landlock it returns -1, which is below any version asked for.
bool has_landlock(int abi) {
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) >= abi;
}

TEST(MediaSandbox, LandlockRefusesEveryPathAndLoopbackTcpButKeepsWhatWasOpen) {
    // Rights over TCP bind and connect came with ABI 4.
    if (!has_landlock(4)) GTEST_SKIP() << "this kernel has no Landlock with network rights";
    int port = 0;
    const int server = listening(port);
    ASSERT_EQ(connect_to(port), 0) << "the port answers before the sandbox";
    // Opened before the restriction on purpose: Landlock checks paths when they are opened, so a
    // descriptor that already exists keeps its rights.
    const int given = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(given, 0);
    EXPECT_EQ(in_child([&] {
        // Without this flag the kernel refuses a Landlock ruleset or a seccomp filter from an
        // unprivileged process.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 1;
        Report r;
        restrict_paths_and_network(r);
        if (!r.files || !r.tcp || !r.error.empty()) return 2;
        // EACCES matters here: a missing file would fail as well, but with ENOENT, and prove
        // nothing.
        if (::open("/etc/hostname", O_RDONLY) >= 0 || errno != EACCES) return 3;
        if (::open("/tmp", O_RDONLY | O_DIRECTORY) >= 0) return 4;
        if (::open("/tmp/vexlo-sandbox-made", O_WRONLY | O_CREAT, 0600) >= 0) return 5;
        char byte;
        if (::pread(given, &byte, 1, 0) != 1) return 6;  // the descriptor it was given still reads
        if (connect_to(port) != -EACCES) return 7;
        return 0;
    }), 0);
    ::close(given);
    ::close(server);
}

TEST(MediaSandbox, LandlockKeepsAbstractUnixSocketsAndSignalsInsideItsDomain) {
    // Scopes for abstract sockets and signals came with ABI 6.
    if (!has_landlock(6)) GTEST_SKIP() << "this kernel has no Landlock scopes";
    // An abstract socket of the window's side, which a media process must not reach.
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    const std::string name = "vexlo-sandbox-test-" + std::to_string(::getpid());
    // The first byte of sun_path stays zero, which puts the name in the abstract namespace, where
    // no file exists and the path rules do not apply.
    std::memcpy(at.sun_path + 1, name.data(), name.size());
    // An abstract name has no terminator, so the length alone marks its end: the leading zero byte
    // plus the name's characters.
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&at), size), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    const pid_t parent = ::getpid();
    EXPECT_EQ(in_child([&] {
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 1;
        Report r;
        restrict_paths_and_network(r);
        if (!r.scoped) return 2;
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&at), size) == 0 || errno != EPERM) return 3;
        // Signal 0 delivers nothing and only runs the permission check.
        if (::kill(parent, 0) == 0 || errno != EPERM) return 4;  // no signal leaves the domain
        if (::kill(::getpid(), 0) != 0) return 5;                 // its own still go
        return 0;
    }), 0);
    ::close(server);
}

TEST(MediaSandbox, SeccompRefusesEverySocketButUnixOnesAndIoUring) {
    EXPECT_EQ(in_child([] {
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 1;
        Report r;
        allow_only_unix_sockets(r);
        if (!r.seccomp) return 2;
        static const int refused[] = {AF_INET, AF_INET6, AF_NETLINK, AF_PACKET};
        for (const int family : refused)
            if (::socket(family, SOCK_STREAM, 0) >= 0 || errno != EAFNOSUPPORT) return 3;
        // Datagram sockets as well, so the refusal does not hang on the socket type.
        if (::socket(AF_INET, SOCK_DGRAM, 0) >= 0) return 4;
        const int unix_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (unix_socket < 0) return 5;
        ::close(unix_socket);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 6;
        // The errno is what counts: a kernel without the filter would also fail on the null
        // parameters, but with EFAULT. A ring could otherwise open sockets without a socket call
        // for the filter to see.
        if (::syscall(__NR_io_uring_setup, 4, nullptr) >= 0 || errno != ENOSYS) return 7;
        return 0;
    }), 0);
}

TEST(MediaSandbox, TheWholeSandboxHoldsAndAChildDiesWithItsParent) {
    // Taken before the fork, since getpid() in the child would give the child's own number.
    const int parent = ::getpid();
    EXPECT_EQ(in_child([parent] {
        if (!die_with(parent)) return 1;
        const Report r = enter();
        if (!r.error.empty() || !r.seccomp) return 2;
        // Path rules are demanded only where the kernel has Landlock; the seccomp part is demanded
        // regardless.
        if (has_landlock(1) && (!r.files || ::open("/etc/hostname", O_RDONLY) >= 0)) return 3;
        if (::socket(AF_INET, SOCK_STREAM, 0) >= 0) return 4;
        return 0;
    }), 0);
    // A grandchild whose parent ends is killed, not left behind.
    int pipe_fds[2];
    // The pipe brings the grandchild's pid up to the test, which cannot wait for a process that is
    // not its own child.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t me = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            if (!die_with(me)) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::write(pipe_fds[1], &child, sizeof child);
        ::usleep(200'000);  // the grandchild has set itself up
        ::_exit(0);
    }
    pid_t grandchild = 0;
    // Blocks until the middle process has written the pid.
    ASSERT_EQ(::read(pipe_fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::waitpid(middle, nullptr, 0);
    // Gone, or a zombie nobody has reaped yet.
    const auto ended = [grandchild] {
        if (::kill(grandchild, 0) != 0) return true;
        FILE* stat = std::fopen(("/proc/" + std::to_string(grandchild) + "/stat").c_str(), "r");
        if (!stat) return true;
        char line[512] = {};
        std::fgets(line, sizeof line, stat);
        std::fclose(stat);
        // The command name stands in parentheses and may itself hold blanks or a ')', so the last
        // one is sought. In "42 (x) Z" the state letter is two characters after it.
        const char* after = std::strrchr(line, ')');
        return after && after[2] == 'Z';
    };
    bool gone = false;
    // Up to 100 looks 20 ms apart, about two seconds, because the kill arrives some time after the
    // parent's end.
    for (int i = 0; i < 100 && !gone; ++i, ::usleep(20'000)) gone = ended();
    EXPECT_TRUE(gone) << "the grandchild still runs";
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace vexlo::media::sandbox
