// Scripted scenarios that drive the real window and leave marker files for outside scripts.
#include "self_check.h"

#include "command_line.h"
#include "base/atomic_file.h"
#include "base/tool_discovery.h"
#include "queue/choices.h"
#include "ui/engine/tools_manager.h"
#include "ui/window/app.h"
#include "ui/widgets/style_slider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// A failed check: where it failed and what was found.
struct CheckFailure : std::runtime_error {
    // Goes into the report's "Step:" line; the message travels in what().
    QString step;
    CheckFailure(QString where, const QString& message)
        : std::runtime_error(message.toStdString()), step(std::move(where)) {}
};

// Throws at the first mismatch, so a scenario stops there and its later checks do not run.
void check(bool ok, const QString& step, const QString& message) {
    if (!ok) {
        throw CheckFailure(step, message);
    }
}

// Replaces a marker of the same name left by an earlier run. False means the folder could not be
// made, the file could not be opened, or the write was short.
bool write_marker(const QString& dir, const QString& name, const QByteArray& content) {
    if (!make_folder_path(dir)) {
        return false;
    }
    QFile file(QDir(dir).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(content) == content.size();
}

// One labelled field per line, in UTF-8. The error markers written here share this layout, so a
// change to it reaches whatever reads them.
QByteArray failure_report(const QString& mode, const QString& step, const QString& kind, const QString& message) {
    const QString text = u"Self-check: "_s + mode + u"\nStep: "_s + step + u"\nKind: "_s + kind + u"\nMessage: "_s +
                         message + u'\n';
    return text.toUtf8();
}

void settle() {
    // Let the toolkit finish pending layout and drawing, as a user would see it.
    QCoreApplication::processEvents();
    // Delivers what the handlers of the first pass posted; the last pass then handles the events
    // that this gives rise to.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void close_window(App& app) { app.close(); }

// Runs one checking scenario and writes its ok or error marker; the window closes either way.
template <typename Fn>
void run_checked(App& app, const QStringList& args, const QString& mode, const QString& ok_name,
                 const QString& error_name, Fn&& scenario) {
    // The scenario returns the content of the ok marker and reports failure by throwing. It runs
    // to its end inside this call, so the window is closed only after the marker has been written.
    const QString dir = smoke_marker_dir(args);
    make_folder_path(dir);
    try {
        const QByteArray ok_content = scenario();
        write_marker(dir, ok_name, ok_content);
    } catch (const CheckFailure& failure) {
        write_marker(dir, error_name, failure_report(mode, failure.step, u"CheckFailure"_s,
                                                     QString::fromStdString(failure.what())));
    } catch (const std::exception& e) {
        write_marker(dir, error_name, failure_report(mode, u"scenario"_s, u"Exception"_s, QString::fromStdString(e.what())));
    }
    close_window(app);
}

// Queues a fixed timeline and returns at once; the actions run later from the event loop. The
// delays all count from this call, not from the previous action, so moving one does not shift the
// others. Nothing is compared on the way, and the window closes at 3.4 s.
void theme_switch(App& app) {
    QPointer<App> window(&app);
    auto choose = [window](double x) {
        if (window && window->w.style_switch) {
            window->w.style_switch->_choose_from_event(x);
        }
    };
    // With the window as context object, a timer is dropped when the window is destroyed, so the
    // lambdas that use the pointer unguarded do not run after that.
    QTimer::singleShot(300, &app, [choose] { choose(30); });
    QTimer::singleShot(800, &app, [choose] { choose(102); });
    QTimer::singleShot(1200, &app, [window] { window->toggle_led_effect(); });
    QTimer::singleShot(1600, &app, [window] { window->toggle_led_effect(); });
    QTimer::singleShot(2000, &app, [choose] { choose(174); });
    QTimer::singleShot(2400, &app, [window] { window->change_language(u"English"_s); });
    QTimer::singleShot(2800, &app, [window] { window->change_language(u"Español"_s); });
    QTimer::singleShot(3400, &app, [window] { close_window(*window); });
}

// What the window must read in one language.
struct LanguageExpectation {
    // Compared with the stored language mode, such as "es" for the entry "Español".
    QString code;
    QString entry; // the language combo's entry that selects it
    QString help, default_quality, notice, paste, add, clear, open_result, open_log;
    std::optional<QString> big_button; // checked in English only
    QString help_heading;
};

// Switches the language first and settles, so that the texts are read after the change has reached
// the widgets. The stored mode is checked before any text: a switch that did not take is reported
// as such, not as a wrong label.
void check_language(App& app, const LanguageExpectation& e) {
    app.change_language(e.entry);
    settle();
    check(app.settings().language_mode() == e.code, u"language after switching to "_s + e.entry,
          u"expected "_s + e.code + u", found "_s + app.settings().language_mode());
    auto expect = [](const QString& step, const QString& found, const QString& wanted) {
        check(found == wanted, step, u"expected \""_s + wanted + u"\", found \""_s + found + u'"');
    };
    // A button that does not exist reads as an empty text, so it fails the comparison as found ""
    // instead of crashing the check.
    auto text_of = [](QPushButton* button) { return button != nullptr ? button->text() : QString(); };
    expect(u"help text"_s, app.t(u"help"_s), e.help);
    expect(u"default quality text"_s, app.t(u"default_quality"_s), e.default_quality);
    expect(u"notice text"_s, app.t(u"dialog_notice"_s), e.notice);
    expect(u"paste button"_s, text_of(app.w.paste_button), e.paste);
    expect(u"add button"_s, text_of(app.w.add_button), e.add);
    expect(u"clear button"_s, text_of(app.w.clear_button), e.clear);
    expect(u"open result button"_s, text_of(app.w.details_toggle), e.open_result);
    expect(u"open log button"_s, text_of(app.w.log_toggle), e.open_log);
    if (e.big_button) {
        expect(u"big action button"_s, text_of(app.w.big_action_button), *e.big_button);
    }
    // The help is long, so only the presence of its heading is checked.
    check(app.t(u"help_text"_s).contains(e.help_heading), u"help text"_s, e.help_heading + u" missing"_s);
}

QByteArray language_text(App& app) {
    // Starts from Spanish so that the English check below is a real change of language. The
    // Spanish check then changes back, which covers both directions and leaves the window in
    // Spanish.
    if (app.settings().language_mode() != u"es") {
        app.change_language(u"Español"_s);
        settle();
    }
    check_language(app, {u"en"_s, u"English"_s, u"Help"_s, u"Default"_s, u"Notice"_s, u"Paste"_s, u"Add"_s, u"Clear"_s,
                         u"Open active result"_s, u"Open log"_s, u"Add link"_s, u"MAIN FEATURES"_s});
    check_language(app, {u"es"_s, u"Español"_s, u"Ayuda"_s, u"Por defecto"_s, u"Aviso"_s, u"Pegar"_s, u"Añadir"_s,
                         u"Limpiar"_s, u"Abrir resultado activo"_s, u"Abrir registro"_s, std::nullopt,
                         u"FUNCIONES PRINCIPALES"_s});
    return QByteArrayLiteral("ok");
}

// Queues two links and reads each one's label twice, under the MP4 and then the JPEG setting. The
// labels are collected first and judged at the end, after both passes.
QByteArray queue_preview(App& app) {
    // The engine is marked unavailable just while the links are added, then gets back the state it
    // had, which may itself be unavailable.
    const bool was_available = app.engine().available();
    app.engine().set_available(false);
    app.add_url(u"https://www.youtube.com/watch?v=dQw4w9WgXcQ"_s);
    app.add_url(u"https://www.instagram.com/p/C0dEx4mPl3s/"_s);
    app.engine().set_available(was_available);

    app.settings().set_media_mode(u"mp4"_s);
    app.settings().set_quality_mode(u"best"_s);
    app.refresh_queue_ui();
    settle();
    QStringList mp4_labels;
    for (const auto& item : app.link_items.items()) {
        mp4_labels << item_format_quality_display(item, app.global_choice());
    }
    // Only the media mode changes; the quality stays at "best" from the first pass.
    app.settings().set_media_mode(u"jpeg"_s);
    app.refresh_queue_ui();
    settle();
    QStringList jpeg_labels;
    for (const auto& item : app.link_items.items()) {
        jpeg_labels << item_format_quality_display(item, app.global_choice());
    }
    // Counts the whole queue, so it has to be empty beforehand: one link already there gives 3 and
    // fails. It also comes before the loops, which would pass on an empty queue without checking
    // anything.
    check(app.link_items.size() == 2, u"queue size"_s, u"expected 2 links, found "_s + QString::number(app.link_items.size()));
    for (const QString& label : mp4_labels) {
        check(label.startsWith(u"MP4"_s) && label.contains(u"Best"_s), u"MP4 label"_s, u"unexpected label "_s + label);
    }
    // The quality is not looked at here, unlike in the MP4 labels.
    for (const QString& label : jpeg_labels) {
        check(label.startsWith(u"JPEG"_s), u"JPEG label"_s, u"unexpected label "_s + label);
    }
    return QByteArrayLiteral("ok");
}

// Analyses the link in ORLUME_SMOKE_URL and returns a short JSON record for the ok marker.
// ORLUME_SMOKE_EXPECTED_ID is optional: when it is empty or unset, any id that is not empty
// passes.
QByteArray extract_metadata(App& app) {
    const QString url = qEnvironmentVariable("ORLUME_SMOKE_URL").trimmed();
    const QString expected = qEnvironmentVariable("ORLUME_SMOKE_EXPECTED_ID").trimmed();
    check(!url.isEmpty(), u"reading ORLUME_SMOKE_URL"_s, u"Falta ORLUME_SMOKE_URL"_s);
    ExtractResult result;
    try {
        result = app.engine().extract_with_fallback(url, false, std::nullopt, std::nullopt, true);
    } catch (const std::exception& e) {
        // Rethrown so that the report names this step; run_checked would file any other exception
        // under the general step "scenario".
        throw CheckFailure(u"extracting metadata"_s, QString::fromUtf8(e.what()));
    }
    // Stays empty when there is no info, when it is not an object, or when the id is neither text
    // nor number. One check below covers all these cases.
    QString id;
    if (result.info && result.info->is_object()) {
        const auto it = result.info->find("id");
        if (it != result.info->end() && it->is_string()) {
            id = QString::fromStdString(it->get<std::string>());
        } else if (it != result.info->end() && it->is_number()) {
            // A numeric id becomes its JSON text, so 12345 compares equal to an expected "12345".
            id = QString::fromStdString(it->dump());
        }
    }
    check(!id.isEmpty(), u"reading the media id"_s, u"No se obtuvo metadata"_s);
    check(expected.isEmpty() || expected == id, u"comparing the media id"_s,
          u"expected id "_s + expected + u", found "_s + id);

    // Relies on the id check above: an id that is not empty can only have come from a result that
    // holds an object.
    const MediaInfo& info = *result.info;
    OrderedJson record = OrderedJson::object();
    record["id"] = id.toStdString();
    const auto title = info.find("title");
    // A missing title, or one that is not text, is written as null, so the key is present either
    // way. The format count falls back to 0 in the same manner.
    record["title"] = (title != info.end() && title->is_string()) ? OrderedJson(title->get<std::string>()) : OrderedJson();
    const auto formats = info.find("formats");
    record["format_count"] = (formats != info.end() && formats->is_array()) ? formats->size() : 0;
    OrderedJson runtimes = OrderedJson::object();
    for (const auto& [name, path] : find_js_runtime()) {
        runtimes[name.toStdString()] = OrderedJson{{"path", path.toStdString()}};
    }
    record["bundled_js_runtime"] = runtimes;
    // Bytes that are not valid UTF-8, in a title for instance, are replaced; the default handler
    // would throw and turn a good extraction into an error marker.
    return QByteArray::fromStdString(record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Gets the helper tools that are missing (not the engine) as the window's offer would, and says
// where they are found afterwards.
void get_tools(App& app, const QStringList& args) {
    const QString dir = smoke_marker_dir(args);
    // Takes the folder by value because the handler connected below keeps a copy of this lambda
    // and runs after get_tools has returned.
    const auto fail = [&app, dir](const QString& step, const QString& message) {
        write_marker(dir, u"get_tools_smoke_error.txt"_s, failure_report(u"get_tools"_s, step, u"Refused"_s, message));
        close_window(app);
    };
    ToolsManager& tools = app.tools_manager();
    QStringList names = tools.missing();
    // Taken off before the test for an empty list, so a missing engine alone counts as nothing to
    // get.
    names.removeAll(ENGINE_TOOL);
    if (names.isEmpty()) {
        fail(u"finding what is missing"_s, u"no tool is missing, or none can be got here"_s);
        return;
    }
    // Connected before start(), so that a result signalled during that call is not missed. The
    // work may end long after this function returns, which is why run_checked, made for scenarios
    // that finish within the call, is not used.
    QObject::connect(&tools, &ToolsManager::finished, &app, [&app, dir, fail](bool ok, const QString& message) {
        if (!ok) {
            fail(u"getting the tools"_s, message);
            return;
        }
        OrderedJson record = OrderedJson::object();
        const std::optional<QString> ffmpeg = find_ffmpeg();
        // Null when ffmpeg is still not found. That does not fail the check: the ok marker follows
        // the tools manager's result and only records what was found.
        record["ffmpeg"] = ffmpeg ? OrderedJson(ffmpeg->toStdString()) : OrderedJson();
        OrderedJson runtimes = OrderedJson::object();
        for (const auto& [name, path] : find_js_runtime()) {
            // The path is the value itself here, while extract_metadata puts it in an object under
            // "path"; readers of the two markers meet two shapes.
            runtimes[name.toStdString()] = path.toStdString();
        }
        record["js_runtimes"] = runtimes;
        write_marker(dir, u"get_tools_smoke_ok.json"_s, QByteArray::fromStdString(record.dump(2)));
        close_window(app);
    });
    if (!tools.start(names)) {
        // A refused start is reported with the manager's own message, and the window closes here.
        fail(u"starting"_s, tools.message());
    }
}

} // namespace

bool schedule_self_check(App& app, const QString& mode, const QStringList& args) {
    QPointer<App> window(&app);
    if (mode == u"theme_switch") {
        theme_switch(app);
    } else if (mode == u"language_text") {
        // Runs half a second later from the event loop, so the arguments are copied into the
        // lambda. The inner lambda may capture by reference, as run_checked calls it before
        // returning.
        QTimer::singleShot(500, &app, [window, args] {
            run_checked(*window, args, u"language_text"_s, u"language_smoke_ok.txt"_s, u"language_smoke_error.txt"_s,
                        [&] { return language_text(*window); });
        });
    } else if (mode == u"initial_language") {
        QTimer::singleShot(500, &app, [window, args] {
            // Records the language without judging it, so there is a single marker name and no
            // error marker; the comparison is left to whoever reads the file.
            write_marker(smoke_marker_dir(args), u"initial_language_smoke.txt"_s, window->settings().language_mode().toUtf8());
            close_window(*window);
        });
    } else if (mode == u"queue_preview") {
        QTimer::singleShot(500, &app, [window, args] {
            run_checked(*window, args, u"queue_preview"_s, u"queue_preview_smoke_ok.txt"_s,
                        u"queue_preview_smoke_error.txt"_s, [&] { return queue_preview(*window); });
        });
    } else if (mode == u"extract_metadata") {
        QTimer::singleShot(500, &app, [window, args] {
            run_checked(*window, args, u"extract_metadata"_s, u"extract_metadata_smoke_ok.json"_s,
                        u"extract_metadata_smoke_error.txt"_s, [&] { return extract_metadata(*window); });
        });
    } else if (mode == u"get_tools") {
        // Called directly because get_tools writes its own markers and closes the window itself,
        // in some cases only when the tools manager has finished.
        QTimer::singleShot(500, &app, [window, args] { get_tools(*window, args); });
    } else {
        return false;
    }
    return true;
}
