#include "base/crash_log.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__)
#define QUILL_CRASH_SIGNALS 1
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

QString crash_report_text(const QString& kind, const QString& message, const QString& trace) {
    QString text = kind % u": "_s % message % u'\n';
    if (!trace.isEmpty()) {
        text += u"Call chain (innermost first):\n"_s % trace;
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
    }
#ifdef Q_OS_WIN
    // Messages may carry either line ending; the file gets the platform's one throughout.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u"\n"_s, u"\r\n"_s);
#endif
    return text;
}

bool write_crash_log(const QString& kind, const QString& message, const QString& trace) {
    const QString path = crash_log_path();
    if (!make_folder_path(QFileInfo(path).absolutePath())) {
        return false;
    }
    return write_file_atomically(path, crash_report_text(kind, message, trace).toUtf8()).ok;
}

#ifdef QUILL_CRASH_SIGNALS

namespace {

// Everything the handler needs is prepared beforehand: it may only make async-signal-safe calls.
struct CrashTarget {
    std::string file;
    std::vector<std::string> folders; // outermost first, each created if missing
};
CrashTarget* crash_target = nullptr;

constexpr std::size_t ALTERNATE_STACK_BYTES = 256 * 1024;
constexpr int MAX_FRAMES = 64;

struct FatalSignal {
    int number;
    const char* name;
    const char* meaning;
};
constexpr std::array<FatalSignal, 4> FATAL_SIGNALS = {{
    {SIGSEGV, "SIGSEGV", "invalid memory access or stack overflow"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "arithmetic error"},
    {SIGILL, "SIGILL", "illegal instruction"},
}};

void write_text(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void on_fatal_signal(int number) {
    const FatalSignal* fatal = nullptr;
    for (const FatalSignal& candidate : FATAL_SIGNALS) {
        if (candidate.number == number) {
            fatal = &candidate;
        }
    }
    if (crash_target != nullptr && fatal != nullptr) {
        for (const std::string& folder : crash_target->folders) {
            ::mkdir(folder.c_str(), 0700);
        }
        const int fd = ::open(crash_target->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600); // an older report's file may have been open to others
            write_text(fd, fatal->name);
            write_text(fd, ": the program received a fatal signal (");
            write_text(fd, fatal->meaning);
            write_text(fd, ")\nCall chain (innermost first):\n");
            void* frames[MAX_FRAMES];
            const int count = ::backtrace(frames, MAX_FRAMES);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // The default action ends the process with this signal (the handler was reset on entry).
    ::raise(number);
}

} // namespace

void install_crash_signal_handlers() {
    // A second call only points the report at the crash log path of the moment (the old target
    // is kept alive: a handler may still be reading it).
    auto* target = new CrashTarget;
    const QString path = crash_log_path();
    target->file = QFile::encodeName(path).toStdString();
    QStringList folders;
    for (QDir dir(QFileInfo(path).absolutePath()); !dir.isRoot(); dir.setPath(QFileInfo(dir.path()).path())) {
        folders.prepend(dir.path());
    }
    for (const QString& folder : folders) {
        target->folders.push_back(QFile::encodeName(folder).toStdString());
    }
    const bool first = crash_target == nullptr;
    crash_target = target;
    if (!first) {
        return;
    }

    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* warm_up[1];
    ::backtrace(warm_up, 1);

    static std::vector<char> alternate_stack(ALTERNATE_STACK_BYTES);
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const FatalSignal& fatal : FATAL_SIGNALS) {
        ::sigaction(fatal.number, &action, nullptr);
    }
}

#elif !defined(Q_OS_WIN)

void install_crash_signal_handlers() {}

#endif
// Windows: an unhandled-exception filter, in crash_log_win.cpp.
