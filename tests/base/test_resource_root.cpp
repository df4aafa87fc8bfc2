// Where resources are looked up: next to the program, or in the installed share folder.
#include "support/temp_home.h"

#include "base/app_paths.h"
#include "base/asset_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Creates an empty file along with its parent folders; the lookups tested here ask for presence,
// not content.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestResourceRoot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this after each test function, even a failed one, so an override naming a
    // deleted temporary folder does not leak into the next.
    void cleanup() { set_app_base_dir_override(QString()); }
    void installed_layout_uses_share_folder();
    void assets_next_to_program_win_over_share();
    void asset_paths_follow_the_style();
};

void TestResourceRoot::installed_layout_uses_share_folder() {
    QTemporaryDir prefix;
    // bin exists but has no assets, which is what sends the lookup to the share folder beside it.
    QDir().mkpath(prefix.path() + u"/bin"_s);
    touch(prefix.path() + u"/share/quillmere/assets/background.png"_s);
    set_app_base_dir_override(prefix.path() + u"/bin"_s);
    QCOMPARE(resource_root(), QDir::cleanPath(prefix.path() + u"/share/quillmere"_s));
    // No deno file is made: the path is composed whether or not the file exists.
    QCOMPARE(runtime_resource_path(u"bin/deno"_s), QDir::cleanPath(prefix.path() + u"/share/quillmere"_s) + u"/bin/deno"_s);
}

void TestResourceRoot::assets_next_to_program_win_over_share() {
    QTemporaryDir prefix;
    touch(prefix.path() + u"/bin/assets/background.png"_s);
    touch(prefix.path() + u"/share/quillmere/assets/background.png"_s);
    set_app_base_dir_override(prefix.path() + u"/bin"_s);
    QCOMPARE(resource_root(), prefix.path() + u"/bin"_s);
}

void TestResourceRoot::asset_paths_follow_the_style() {
    QTemporaryDir root;
    touch(root.path() + u"/assets/background.png"_s);
    touch(root.path() + u"/assets/gamer/icon.png"_s);
    set_app_base_dir_override(root.path());
    set_app_edition(u"gamer"_s);
    const AssetPaths paths = resolve_asset_paths();
    // The gamer folder holds an icon but no background, so one lookup stays in the style's folder
    // and the other falls back to the shared one.
    QCOMPARE(paths.header_icon_path, root.path() + u"/assets/gamer/icon.png"_s);
    QCOMPARE(paths.background_path, root.path() + u"/assets/background.png"_s); // shared fall-back
    QCOMPARE(paths.icon_path, root.path() + u"/assets/orlume_downloader.ico"_s);  // missing: callers go without
    // cleanup() resets just the base folder, so the edition is set again here.
    set_app_edition(u"premium"_s);
}

QTEST_GUILESS_MAIN(TestResourceRoot)
#include "test_resource_root.moc"
