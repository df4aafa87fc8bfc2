// Call chains and type names where the C library offers them (glibc and the like).
#include "base/crash_log.h"

#ifndef Q_OS_WIN

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QString demangle(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. A name it
    // rejects, such as a plain C function's, comes back unchanged.
    const std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                            &std::free);
    return status == 0 && plain ? QString::fromUtf8(plain.get()) : QString::fromUtf8(name);
}

// "binary(mangled+0x1f) [0x...]" -> "binary(readable+0x1f) [0x...]"
QString readable_frame(const char* frame) {
    const QString line = QString::fromLocal8Bit(frame);
    const qsizetype open = line.indexOf(u'(');
    const qsizetype plus = line.indexOf(u'+', open);
    // A frame without a symbol, "binary(+0x1f) [0x...]", has nothing between the bracket and the
    // plus, and is kept whole like one that lacks either mark.
    if (open < 0 || plus < 0 || plus == open + 1) {
        return line;
    }
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLocal8Bit();
    return line.left(open + 1) % demangle(mangled.constData()) % line.mid(plus);
}

} // namespace

QString current_stack_trace() {
    constexpr int MAX_FRAMES = 64;
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    // The array and all its strings are one malloc block, so a single free of the array releases
    // everything and no string may be freed by itself. When that allocation fails the trace is
    // empty.
    const std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols) {
        return {};
    }
    QString trace;
    // Frame 0 is this function itself.
    for (int i = 1; i < count; ++i) {
        trace += u"  "_s % readable_frame(symbols.get()[i]) % u'\n';
    }
    return trace;
}

QString exception_kind_name(const std::type_info& type) { return demangle(type.name()); }

#endif
