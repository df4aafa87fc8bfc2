/*
 * Stops an external process together with whatever it started: through a job object on Windows,
 * and elsewhere through a session of its own whose process group can be signalled as one. Control
 * runs from prepare(), called before the process starts, to attach(), called once it has an id,
 * and then to terminate() or kill(). Set holds plain pointers to trees and passes one stop request
 * on to every registered tree. Each tree guards its id or job with its own mutex, which Set's
 * calls take while holding the set's mutex, so a tree must not call into its Set with its own
 * mutex held.
 */
#include "queue/process_tree.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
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
    // The set's lock is held for the whole walk, so a remove() from another thread waits until no
    // pointer is in use here.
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
    Q_UNUSED(process);
}

void ProcessTree::attach(QProcess& process) {
    std::lock_guard lock(_mutex);
    _pid = process.processId();
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The structure starts zeroed, so this flag is the only limit the job sets.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    // These two rights are what AssignProcessToJobObject needs on the process handle.
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(_pid));
    if (child == nullptr || !AssignProcessToJobObject(job, child)) {
        if (child != nullptr) {
            CloseHandle(child);
        }
        CloseHandle(job);
        return;
    }
    // Membership in the job does not depend on this handle; only the job handle must stay open.
    CloseHandle(child);
    _job = job;
}

void ProcessTree::attach(qint64 group_leader) {
    std::lock_guard lock(_mutex);
    _pid = group_leader;
}

// A job object has no gentle stop, so both requests end the job at once.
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

void ProcessTree::prepare(QProcess& process) {
    // Read before the fork, so the child can compare it with its parent at that moment; a
    // different parent means the application has died.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setsid();
#ifdef __linux__
        // Should the application itself be killed outright, its engine goes with it (the
        // engine runs under a worker thread that outlives it, so the thread's end is ours).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127); // the application was gone before the request took hold
        }
#endif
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
    // After setsid() the child's id is also its group's id, so a process 4321 is signalled as
    // -4321. An id of 0 must not get through: kill(0) would signal the application's own group.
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
