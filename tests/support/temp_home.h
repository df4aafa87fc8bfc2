#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// Points HOME and LOCALAPPDATA at a fresh temporary folder for the life of the object, so no
// test reads or writes the real user's settings, cache or markers. The old values come back
// when it goes.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    [[nodiscard]] QString path() const { return _dir.path(); }
    // The per-user data folder the application uses under this home.
    [[nodiscard]] QString config_dir() const;

private:
    QTemporaryDir _dir;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> _saved;
};

// Path of a file under tests/fixtures in the source tree.
QString fixture_path(const QString& relative);

// PATH holding only `folder` for the program searches under test. On Windows the old PATH stays
// behind it: Windows also finds there the libraries loaded while the code runs (libcurl, the
// picture module's libvips), and a Windows test machine keeps no media tools in it.
QByteArray search_path_of(const QString& folder);

// True in a Windows program that Wine runs (Wine's ntdll has wine_get_version).
bool running_under_wine();
