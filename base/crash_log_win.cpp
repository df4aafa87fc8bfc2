// The crash report of a fault no C++ handler sees (a bad memory access, a stack overflow) on
// Windows: an unhandled-exception filter writes crash_log.txt before the process ends.
#include "base/crash_log.h"

#ifdef Q_OS_WIN

#include "base/app_paths.h"
#include "base/log_file.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Everything the filter needs is prepared beforehand: the process is in an unknown state when it
// runs, so it makes no Qt calls and allocates nothing.
struct CrashTarget {
    std::wstring file;
    std::vector<std::wstring> folders; // outermost first, each created if missing
    std::wstring log_file;             // whose last lines go into the report
    DWORD main_thread = 0;
};
CrashTarget* crash_target = nullptr;
LONG filter_entered = 0;

constexpr USHORT MAX_FRAMES = 62;
constexpr DWORD LOG_TAIL_BYTES = 4096;
// Room the main thread keeps for the filter once its stack has overflowed.
constexpr ULONG STACK_GUARANTEE_BYTES = 64 * 1024;

struct KnownException {
    DWORD code;
    const char* name;
    const char* meaning;
};
constexpr KnownException KNOWN_EXCEPTIONS[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION", "invalid memory access"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW", "stack overflow"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR", "a page could not be read in"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION", "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION", "privileged instruction"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO", "integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW", "integer overflow"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT", "misaligned data"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "array bounds exceeded"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO", "floating-point division by zero"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION", "invalid floating-point operation"},
    {0xE06D7363, "C++ exception", "an exception no handler caught"},
};

class ReportFile {
public:
    explicit ReportFile(HANDLE handle) : _handle(handle) {}
    ~ReportFile() { CloseHandle(_handle); }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    void text(const char* text) { bytes(text, static_cast<DWORD>(std::strlen(text))); }
    void bytes(const char* data, DWORD size) {
        DWORD written = 0;
        WriteFile(_handle, data, size, &written, nullptr);
    }
    void hex(ULONG_PTR value) {
        char digits[2 + 2 * sizeof(value) + 1];
        char* end = digits + sizeof(digits) - 1;
        *end = '\0';
        char* at = end;
        do {
            *--at = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        *--at = 'x';
        *--at = '0';
        text(at);
    }
    void number(DWORD value) {
        char digits[16];
        char* at = digits + sizeof(digits) - 1;
        *at = '\0';
        do {
            *--at = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        text(at);
    }
    // "quillmere.exe+0x1a2b (0x7ff6...)": the module and the offset into it, which addr2line or a
    // debugger turns into a line of source (the module's load address changes from run to run).
    void place(const void* address) {
        if (address == nullptr) {
            text("0x0");
            return;
        }
        HMODULE module = nullptr;
        wchar_t path[MAX_PATH];
        const auto flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
        const DWORD length = GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module) != 0
                                 ? GetModuleFileNameW(module, path, MAX_PATH)
                                 : 0;
        if (length > 0 && length < MAX_PATH) {
            const wchar_t* name = path;
            for (const wchar_t* at = path; *at != L'\0'; ++at) {
                if (*at == L'\\' || *at == L'/') {
                    name = at + 1;
                }
            }
            char narrow[MAX_PATH * 3];
            const int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof(narrow), nullptr, nullptr);
            if (size > 0) {
                text(narrow);
                text("+");
                hex(reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(module));
                text(" (");
                hex(reinterpret_cast<ULONG_PTR>(address));
                text(")");
                return;
            }
        }
        hex(reinterpret_cast<ULONG_PTR>(address));
    }
    // The end of the log file, from its first whole line on.
    void log_tail(const std::wstring& log_file) {
        HANDLE log = CreateFileW(log_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (log == INVALID_HANDLE_VALUE) {
            text("(no log file)\r\n");
            return;
        }
        static char tail[LOG_TAIL_BYTES];
        LARGE_INTEGER size{};
        DWORD read = 0;
        if (GetFileSizeEx(log, &size) != 0) {
            LARGE_INTEGER start{};
            start.QuadPart = size.QuadPart > LOG_TAIL_BYTES ? size.QuadPart - LOG_TAIL_BYTES : 0;
            if (SetFilePointerEx(log, start, nullptr, FILE_BEGIN) != 0) {
                ReadFile(log, tail, LOG_TAIL_BYTES, &read, nullptr);
            }
            DWORD from = 0;
            if (start.QuadPart > 0) {
                while (from < read && tail[from] != '\n') {
                    ++from;
                }
                from = from < read ? from + 1 : read;
            }
            // The file's lines end in "\n"; the report's in "\r\n".
            DWORD line_start = from;
            for (DWORD i = from; i < read; ++i) {
                if (tail[i] == '\n') {
                    DWORD line_end = i > line_start && tail[i - 1] == '\r' ? i - 1 : i;
                    text("  ");
                    bytes(tail + line_start, line_end - line_start);
                    text("\r\n");
                    line_start = i + 1;
                }
            }
        }
        CloseHandle(log);
    }

private:
    HANDLE _handle;
};

void write_report(const CrashTarget& target, const EXCEPTION_POINTERS& info) {
    for (const std::wstring& folder : target.folders) {
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    HANDLE handle = CreateFileW(target.file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    ReportFile report(handle);
    const EXCEPTION_RECORD& record = *info.ExceptionRecord;
    const KnownException* known = nullptr;
    for (const KnownException& candidate : KNOWN_EXCEPTIONS) {
        if (candidate.code == record.ExceptionCode) {
            known = &candidate;
        }
    }
    report.text(known != nullptr ? known->name : "EXCEPTION");
    report.text(": the program met an unhandled exception (");
    report.text(known != nullptr ? known->meaning : "unknown kind");
    report.text(", code ");
    report.hex(record.ExceptionCode);
    report.text(")\r\nAddress: ");
    report.place(record.ExceptionAddress);
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR how = record.ExceptionInformation[0];
        report.text("\r\nAccess: ");
        report.text(how == 0 ? "read of " : how == 1 ? "write to " : how == 8 ? "execution at " : "use of ");
        report.hex(record.ExceptionInformation[1]);
    }
    report.text("\r\nThread: ");
    report.number(GetCurrentThreadId());
    report.text(GetCurrentThreadId() == target.main_thread ? " (the main thread)" : " (a worker thread)");
    report.text("\r\nCall chain (innermost first):\r\n");
    void* frames[MAX_FRAMES];
    const USHORT count = CaptureStackBackTrace(0, MAX_FRAMES, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        report.text("  ");
        report.place(frames[i]);
        report.text("\r\n");
    }
    report.text("Last lines of the log:\r\n");
    report.log_tail(target.log_file);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    // A fault while reporting one (or in two threads at once) is left to Windows.
    if (InterlockedExchange(&filter_entered, 1) != 0) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (crash_target != nullptr && info != nullptr && info->ExceptionRecord != nullptr) {
        write_report(*crash_target, *info);
    }
    // Ends the process with the exception's code as its exit status, without Windows' own
    // "stopped working" dialog: the report is in the crash log.
    return EXCEPTION_EXECUTE_HANDLER;
}

std::wstring native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

} // namespace

void install_crash_signal_handlers() {
    // A second call only points the report at the paths of the moment (the old target is kept
    // alive: the filter may be reading it).
    auto* target = new CrashTarget;
    const QString path = crash_log_path();
    target->file = native(path);
    target->log_file = native(log_file_path());
    target->main_thread = GetCurrentThreadId();
    QStringList folders;
    for (QDir dir(QFileInfo(path).absolutePath()); !dir.isRoot(); dir.setPath(QFileInfo(dir.path()).path())) {
        folders.prepend(dir.path());
    }
    for (const QString& folder : folders) {
        target->folders.push_back(native(folder));
    }
    const bool first = crash_target == nullptr;
    crash_target = target;
    if (!first) {
        return;
    }
    ULONG guarantee = STACK_GUARANTEE_BYTES;
    SetThreadStackGuarantee(&guarantee);
    SetUnhandledExceptionFilter(&on_unhandled_exception);
}

#endif
