#include "process/background_priority.h"

#ifdef Q_OS_WIN

#include <windows.h>

void lower_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

void lower_process_priority(qint64 pid) {
    HANDLE process = OpenProcess(PROCESS_SET_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process != nullptr) {
        SetPriorityClass(process, BELOW_NORMAL_PRIORITY_CLASS);
        CloseHandle(process);
    }
}

#else

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// BACKGROUND_NICE below what `id` has now (the kernel caps it at 19).
void lower(id_t id) {
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id);
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, id, now + BACKGROUND_NICE);
    }
}

} // namespace

void lower_thread_priority() {
    // On Linux a nice value belongs to each thread: the thread's own id names it alone.
#ifdef __linux__
    lower(static_cast<id_t>(::syscall(SYS_gettid)));
#endif
}

void lower_process_priority(qint64 pid) {
    if (pid > 0) {
        lower(static_cast<id_t>(pid));
    }
}

#endif
