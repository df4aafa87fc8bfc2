/*
 * Looks for the pictures module in a few candidate paths and hands out the one object its entry
 * point creates. When no candidate works, a substitute takes its place whose operations throw
 * PictureError with the collected reasons, so pictures() can return a valid reference either way.
 * The outcome is settled by the first call and kept: a failed load is not tried again.
 */
#include "pictures/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

// What is left when the module cannot be loaded: every picture fails with the reason.
class MissingPictures final : public Pictures {
public:
    explicit MissingPictures(QString reason) : _reason(std::move(reason)) {}
    [[nodiscard]] bool available() const override { return false; }
    void start() override { fail(); }
    QByteArray preview_jpeg(const QByteArray&, QSize, const QString&, int) override { fail(); }
    RgbPixels preview_pixels(const QByteArray&, QSize, const QString&) override { fail(); }
    void check_decodes(const QByteArray&) override { fail(); }
    QByteArray as_jpeg(const QByteArray&, int) override { fail(); }
    GlassPictures compose_glass(const QByteArray&, QSize, const QString&, double, const std::vector<QRect>&,
                                const std::vector<BackdropCut>&) override {
        fail();
    }

private:
    // [[noreturn]] is what lets the overrides above that promise a value end without a return
    // statement.
    [[noreturn]] void fail() const { throw PictureError(_reason.toStdString()); }
    QString _reason;
};

// Beside the executable (also on Windows), in the installed library folder, and where this
// build made it.
QStringList module_candidates() {
    QStringList candidates;
    // applicationDirPath() needs the application object; before that exists, only the build's own
    // path, if defined, is left to try.
    if (QCoreApplication::instance() != nullptr) {
        const QDir here(QCoreApplication::applicationDirPath());
        candidates << here.filePath(u"quill_pictures"_s);
#ifdef QUILL_PICTURES_INSTALLED_DIR
        candidates << QDir(here.filePath(QStringLiteral(QUILL_PICTURES_INSTALLED_DIR))).filePath(u"quill_pictures"_s);
#endif
    }
#ifdef QUILL_PICTURES_MODULE
    candidates << QStringLiteral(QUILL_PICTURES_MODULE);
#endif
    return candidates;
}

Pictures* load_module() {
    QStringList errors;
    for (const QString& candidate : module_candidates()) {
        QLibrary module(candidate);
        if (!module.load()) {
            errors << module.errorString();
            continue;
        }
        using Create = Pictures* (*)(int interface_version);
        const auto create = reinterpret_cast<Create>(module.resolve("quill_pictures_create"));
        if (create == nullptr) {
            errors << module.errorString();
            continue;
        }
        // A null result means the interface versions differ, and the search goes on with the next
        // candidate.
        if (Pictures* made = create(PICTURES_INTERFACE)) {
            return made; // the module stays loaded for the life of the program
        }
        errors << candidate + u": built for another version of the program"_s;
    }
    return new MissingPictures(u"The picture module could not be loaded: "_s + errors.join(u"; "_s));
}

} // namespace

Pictures& pictures() {
    // Initialising a local static is thread-safe: threads that arrive together wait for a single
    // load. The object is never deleted.
    static Pictures* const loaded = load_module();
    return *loaded;
}
