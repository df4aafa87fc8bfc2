/*
 * Runs one engine update and tells its course on a text stream: the engine found, then the release
 * key check, then the updater, whose progress a callback turns into lines. The exit status is 0
 * only when the updater's result is ok; a failed key check ends with 1 before the updater is made.
 */
#include "update_engine_command.h"

#include "settings/config_store.h"
#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine_update/engine_updater.h"
#include "engine_update/engine_version.h"

#include <QDate>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

int run_update_engine_command(std::ostream& out) {
    const QString language = config_text(load_config(), "language", u"es"_s);
    const auto print = [&out](const QString& line) { out << line.toStdString() << '\n' << std::flush; };

    EngineSearch search = search_engine();
    EngineVersionInfo info = learn_engine_version(search.path);
    // On true, both are read again, because the status lines and the updater's options below are
    // built from them.
    if (settle_managed_engine(info)) {
        search = search_engine();
        info = learn_engine_version(search.path);
    }
    print(engine_status_line(language, info));
    for (const QString& line : engine_passed_over_lines(language, search)) {
        print(line);
    }

    QString key_path;
    if (!engine_release_key(&key_path)) {
        print(translate(language, u"engine_update_bad_key"_s) + u" (" + key_path + u')');
        return 1;
    }
    if (const QString notice = engine_release_key_notice(language); !notice.isEmpty()) {
        print(notice);
    }
    QString last_text;
    int last_tenth = -1;
    EngineUpdater updater(EngineUpdateOptions::defaults(info.version, language));
    const EngineUpdateResult result = updater.run([&](const QString& text, std::optional<double> percent) {
        // One line per step, and one for every tenth of a download.
        const int tenth = percent ? static_cast<int>(std::floor(*percent / 10.0)) : -1;
        // A new text prints alone and restarts the count; under the same text, 47.3 percent gives
        // tenth 4 and prints 40% once, and a lower figure prints nothing.
        if (text != last_text) {
            print(text);
            last_text = text;
            last_tenth = tenth;
        } else if (tenth > last_tenth) {
            print(u"  %1%"_s.arg(tenth * 10));
            last_tenth = tenth;
        }
    });
    print(result.message);
    return result.ok() ? 0 : 1;
}
