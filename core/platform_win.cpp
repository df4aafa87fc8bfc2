// Call chains and type names on Windows.
#include "core/crash_log.h"

#ifdef Q_OS_WIN

#include <windows.h>

using namespace Qt::Literals::StringLiterals;

QString current_stack_trace() {
    constexpr USHORT MAX_FRAMES = 62;
    void* frames[MAX_FRAMES];
    const USHORT count = CaptureStackBackTrace(1, MAX_FRAMES, frames, nullptr);
    QString trace;
    for (USHORT i = 0; i < count; ++i) {
        trace += u"  0x"_s % QString::number(reinterpret_cast<quintptr>(frames[i]), 16) % u'\n';
    }
    return trace;
}

// MSVC's names are already readable; MinGW's are Itanium-mangled like elsewhere.
QString exception_kind_name(const std::type_info& type) { return QString::fromUtf8(type.name()); }

#endif
