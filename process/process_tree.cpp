#include "process/process_tree.h"

#include "process/background_priority.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#endif

void ProcessTree::Set::add(ProcessTree* tree) {
    std::lock_guard lock(_mutex);
    _trees.insert(tree);
}

void ProcessTree::Set::remove(ProcessTree* tree) {
    std::lock_guard lock(_mutex);
    _trees.erase(tree);
}

void ProcessTree::Set::terminate_all() {
    std::lock_guard lock(_mutex);
    for (ProcessTree* tree : _trees) {
        tree->terminate();
    }
}

void ProcessTree::Set::kill_all() {
    std::lock_guard lock(_mutex);
    for (ProcessTree* tree : _trees) {
        tree->kill();
    }
}

int ProcessTree::Set::size() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_trees.size());
}

#ifdef Q_OS_WIN

ProcessTree::~ProcessTree() {
    std::lock_guard lock(_mutex);
    if (_job != nullptr) {
        // Kill-on-close: whatever the engine left running ends with the handle.
        CloseHandle(static_cast<HANDLE>(_job));
        _job = nullptr;
    }
}

void ProcessTree::prepare(QProcess& process) {
    // Below the window's priority; the programs the engine starts inherit the class.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= BELOW_NORMAL_PRIORITY_CLASS; });
}

void ProcessTree::attach(QProcess& process) {
    std::lock_guard lock(_mutex);
    _pid = process.processId();
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(_pid));
    if (child == nullptr || !AssignProcessToJobObject(job, child)) {
        if (child != nullptr) {
            CloseHandle(child);
        }
        CloseHandle(job);
        return;
    }
    CloseHandle(child);
    _job = job;
}

void ProcessTree::attach(qint64 group_leader) {
    std::lock_guard lock(_mutex);
    _pid = group_leader;
}

void ProcessTree::terminate() {
    kill();
}

void ProcessTree::kill() {
    std::lock_guard lock(_mutex);
    if (_job != nullptr) {
        TerminateJobObject(static_cast<HANDLE>(_job), 1);
    }
}

#else

ProcessTree::~ProcessTree() = default;

namespace {

// The application's life line: a pipe whose writing end only this process holds (close-on-exec,
// never written to). Its reading end sees the end of the file once the application is gone,
// however it ended, kill -9 included.
struct LifeLine {
    int read = -1;
    int write = -1;
};

LifeLine life_line() {
    static std::once_flag made;
    static LifeLine line;
    std::call_once(made, [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            line = {ends[0], ends[1]};
        }
    });
    return line;
}

// Everything after this runs between fork and exec, in a copy of a process that has other
// threads: async-signal-safe calls only.

// Past this, descriptors are not looked at one by one (where close_range is missing).
int descriptor_limit() {
    constexpr int MOST = 65536;
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < MOST ? static_cast<int>(limit.rlim_cur) : MOST;
}

// The engine gets standard input, output and error and nothing else the application holds or
// was started with.
void close_on_exec_from(int lowest) {
#if defined(__linux__) && defined(SYS_close_range)
    if (::syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
#endif
    for (int fd = lowest, highest = descriptor_limit(); fd < highest; ++fd) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

#ifdef __linux__
void close_all_but(int kept) {
#ifdef SYS_close_range
    const bool closed = (kept == 0 || ::syscall(SYS_close_range, 0U, static_cast<unsigned>(kept - 1), 0U) == 0) &&
                        ::syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0U, 0U) == 0;
    if (closed) {
        return;
    }
#endif
    for (int fd = 0, highest = descriptor_limit(); fd < highest; ++fd) {
        if (fd != kept) {
            ::close(fd);
        }
    }
}

// A second process beside the engine that ends the engine's whole group when the application
// goes first, as a stop would: FFmpeg and whatever else the engine started go too. It watches the
// life line and the engine, and ends with the engine.
[[noreturn]] void guard(pid_t engine, int life) {
    close_all_but(life); // no end of the engine's output, nor the application's writing end
    // Stop requests go to the whole group; they are the engine's to answer.
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const int engine_fd = static_cast<int>(::syscall(SYS_pidfd_open, engine, 0));
    for (;;) {
        pollfd watched[2] = {{life, POLLIN, 0}, {engine_fd, POLLIN, 0}};
        const int ready = ::poll(watched, engine_fd >= 0 ? 2 : 1, engine_fd >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR) {
            ::_exit(0);
        }
        if (ready > 0 && watched[0].revents != 0) {
            break; // the application is gone
        }
        const bool engine_gone = engine_fd >= 0 ? ready > 0 && watched[1].revents != 0 : ::getppid() != engine;
        if (engine_gone) {
            ::_exit(0);
        }
    }
    ::kill(0, SIGTERM);
    if (engine_fd >= 0) {
        pollfd watched{engine_fd, POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(ProcessTree::GUARD_GRACE.count()));
    } else {
        ::usleep(static_cast<useconds_t>(ProcessTree::GUARD_GRACE.count()) * 1000);
    }
    ::kill(0, SIGKILL); // the guard too
    ::_exit(0);
}
#endif

} // namespace

void ProcessTree::prepare(QProcess& process) {
    const pid_t parent = ::getpid();
    const LifeLine line = life_line();
    // Qt may start the child with vfork(): until it execs, it shares the application's memory,
    // so it calls the kernel only, and the guard is made with a raw clone (a fork() would run
    // the C library's fork handlers on the application's state).
    process.setChildProcessModifier([parent, line] {
        // A process group of its own, in the application's session: a new session would also be
        // a scheduling group of its own on Linux (autogroup), where the nice value below counts
        // for nothing against the window.
        ::setpgid(0, 0);
        // Below the window's priority, and so is everything the engine starts. (A raw call:
        // nothing here may touch the application's state.)
        ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + BACKGROUND_NICE);
        close_on_exec_from(3);
#ifdef __linux__
        if (line.read >= 0) {
            const pid_t engine = ::getpid();
            const long guard_pid = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
            if (guard_pid == 0) {
                guard(engine, line.read);
            }
            if (guard_pid > 0) {
                return; // Qt execs the engine now
            }
        }
        // No guard: the engine alone is told when the application goes. (With a guard it is
        // not: an engine that ended first would send its guard away before the guard saw
        // that the application was gone, and FFmpeg would stay.)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127); // the application was gone before the request took hold
        }
#else
        Q_UNUSED(parent);
        Q_UNUSED(line);
#endif
        // Qt execs the engine now.
    });
}

void ProcessTree::attach(QProcess& process) {
    std::lock_guard lock(_mutex);
    _pid = process.processId();
}

void ProcessTree::attach(qint64 group_leader) {
    std::lock_guard lock(_mutex);
    _pid = group_leader;
}

void ProcessTree::terminate() {
    std::lock_guard lock(_mutex);
    if (_pid > 0) {
        ::kill(static_cast<pid_t>(-_pid), SIGTERM);
    }
}

void ProcessTree::kill() {
    std::lock_guard lock(_mutex);
    if (_pid > 0) {
        ::kill(static_cast<pid_t>(-_pid), SIGKILL);
    }
}

#endif
