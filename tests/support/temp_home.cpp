/*
 * Swaps the process's environment for one rooted in a temporary folder and puts it back on
 * destruction; the helpers below find fixtures, build a search path and detect Wine. The
 * environment belongs to the whole process, so objects whose lives overlap must end in the reverse
 * order of their creation, or an older value is restored too early.
 */
#include "support/temp_home.h"

#include <QDir>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

TempHome::TempHome() {
    for (const char* name : {"HOME", "LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME", "ORLUME_DOWNLOADER_EDITION",
                             "ORLUME_DOWNLOADER_LANGUAGE", "QUILLMERE_ENGINE_RELEASE_URL"}) {
        const QByteArray key(name);
        // The optional keeps a variable that was set but empty apart from one that was not set, so
        // the destructor knows whether to write it back or remove it.
        _saved.emplace_back(key, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    qputenv("HOME", _dir.path().toUtf8());
    qputenv("LOCALAPPDATA", _dir.path().toUtf8());
    qputenv("APPDATA", _dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (_dir.path() + QStringLiteral("/.config")).toUtf8());
    qunsetenv("ORLUME_DOWNLOADER_EDITION");
    qunsetenv("ORLUME_DOWNLOADER_LANGUAGE");
    // No test reads the real release record: unless a test names its own server, the engine's
    // update check meets a closed port on this machine.
    if (!qEnvironmentVariableIsSet("QUILLMERE_ENGINE_RELEASE_URL")) {
        qputenv("QUILLMERE_ENGINE_RELEASE_URL", "http://127.0.0.1:9/no-network-in-tests");
    }
}

TempHome::~TempHome() {
    // This runs before _dir is destroyed, so the variables stop naming the folder before it is
    // deleted.
    for (const auto& [key, value] : _saved) {
        if (value) {
            qputenv(key.constData(), *value);
        } else {
            qunsetenv(key.constData());
        }
    }
}

QString TempHome::config_dir() const { return QDir(_dir.path()).filePath(QStringLiteral("Orlume/Quillmere")); }

QString fixture_path(const QString& relative) {
    return QDir(QStringLiteral(QUILL_SOURCE_DIR "/tests/fixtures")).filePath(relative);
}

QByteArray search_path_of(const QString& folder) {
#ifdef Q_OS_WIN
    // The folder comes first, so a program in it is found ahead of one with the same name in the
    // old PATH.
    return QDir::toNativeSeparators(folder).toUtf8() + ';' + qgetenv("PATH");
#else
    return folder.toUtf8();
#endif
}

bool running_under_wine() {
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}
