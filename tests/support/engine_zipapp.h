#pragma once

#include <QString>

// The engine package that `python` imports (Debian's yt_dlp), packed as a zipapp in `folder`: the
// form the engine project publishes for any platform. `interpreter` is its first line's program;
// `compressed` deflates it as the published one is. Python's bytecode caches are left out.
// Empty when it cannot be made.
QString build_engine_zipapp(const QString& folder, const QString& python, const QString& interpreter,
                            bool compressed);
