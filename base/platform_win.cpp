// Call chains and type names on Windows.
#include "base/crash_log.h"

#ifdef Q_OS_WIN

#include <QFileInfo>

#include <windows.h>

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// "quillmere.exe+0x1a2b": the module and the offset into it, which addr2line or a debugger turns
// into a line of source (the module's load address changes from run to run).
QString frame_text(void* frame) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    const auto flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (GetModuleHandleExW(flags, static_cast<LPCWSTR>(frame), &module) == 0 ||
        GetModuleFileNameW(module, path, MAX_PATH) == 0) {
        return u"0x"_s % QString::number(reinterpret_cast<quintptr>(frame), 16);
    }
    const quintptr offset = reinterpret_cast<quintptr>(frame) - reinterpret_cast<quintptr>(module);
    return QFileInfo(QString::fromWCharArray(path)).fileName() % u"+0x"_s % QString::number(offset, 16);
}

} // namespace

QString current_stack_trace() {
    constexpr USHORT MAX_FRAMES = 62;
    void* frames[MAX_FRAMES];
    // Frame 0 is this function itself.
    const USHORT count = CaptureStackBackTrace(1, MAX_FRAMES, frames, nullptr);
    QString trace;
    for (USHORT i = 0; i < count; ++i) {
        trace += u"  "_s % frame_text(frames[i]) % u'\n';
    }
    return trace;
}

#if defined(__GNUG__)
// MinGW's names are Itanium-mangled, as with GCC elsewhere.
QString exception_kind_name(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                            &std::free);
    return status == 0 && plain ? QString::fromUtf8(plain.get()) : QString::fromUtf8(type.name());
}
#else
// MSVC's names are readable already ("class std::out_of_range"); the test expects the bare name.
QString exception_kind_name(const std::type_info& type) {
    QString name = QString::fromUtf8(type.name());
    for (const QString& tag : {u"class "_s, u"struct "_s}) {
        name.remove(tag);
    }
    return name;
}
#endif

#endif
