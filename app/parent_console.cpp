/*
 * Connects stdout and stderr to the console of the parent process on Windows, and does nothing
 * elsewhere.
 */
#include "parent_console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <cstdio>

#include <windows.h>

namespace {

bool has_handle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

void print_to_parent_console() {
    const bool out = has_handle(STD_OUTPUT_HANDLE);
    const bool err = has_handle(STD_ERROR_HANDLE);
    // Attaching fails when the parent has no console; the streams then stay as they are.
    if ((out && err) || AttachConsole(ATTACH_PARENT_PROCESS) == 0) {
        return;
    }
    if (!out) {
        // A stream that already has a handle is not reopened, so a redirected one keeps its
        // target.
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!err) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

#else

void print_to_parent_console() {}

#endif
