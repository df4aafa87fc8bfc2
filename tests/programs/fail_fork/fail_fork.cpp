// fork() fails once (EAGAIN, as under a process limit) when the file that
// QUILL_FAIL_FORK_TRIGGER names exists; the failing call removes the file.
#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

extern "C" pid_t fork() {
    const char* trigger = std::getenv("QUILL_FAIL_FORK_TRIGGER");
    if (trigger != nullptr && ::unlink(trigger) == 0) {
        errno = EAGAIN;
        return -1;
    }
    using Fork = pid_t (*)();
    static const auto real_fork = reinterpret_cast<Fork>(::dlsym(RTLD_NEXT, "fork"));
    return real_fork();
}
