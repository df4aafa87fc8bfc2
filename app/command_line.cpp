/*
 * Sorts the arguments into a CommandLine and works out which self-check runs and where its markers
 * go. parse_command_line makes one pass and only records what it saw, so acting on flags, unknown
 * options and texts that are not links is left to its caller. It skips the self-check switches;
 * select_smoke_mode and smoke_marker_dir read those from the argument list themselves.
 * SMOKE_SWITCHES serves both readings, so a switch missing there is reported as unknown.
 */
#include "command_line.h"

#include "base/app_paths.h"
#include "base/formatting.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// Paired by index with SMOKE_MODES: entry 0 here selects entry 0 there. Both lists must keep the
// same length and order.
const QStringList SMOKE_SWITCHES = {u"--smoke-theme-switch"_s, u"--smoke-language-text"_s,
                                    u"--smoke-initial-language"_s, u"--smoke-queue-preview"_s};
const QStringList SMOKE_MODES = {u"theme_switch"_s, u"language_text"_s, u"initial_language"_s, u"queue_preview"_s};

} // namespace

CommandLine parse_command_line(const QStringList& args) {
    CommandLine cl;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            cl.show_help = true;
        } else if (arg == u"--version") {
            cl.show_version = true;
        } else if (arg == u"--auto-download") {
            cl.auto_download = true;
        } else if (arg == u"--update-engine") {
            cl.update_engine = true;
        } else if (arg == u"--close-running") {
            cl.close_running = true;
        } else if (SMOKE_SWITCHES.contains(arg) || arg.startsWith(u"--smoke-marker-dir="_s)) {
            // The marker folder is matched by its prefix, since its value varies. This branch must
            // stay before the one for unknown options, which would catch these switches too.
            continue;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            // Only the first unknown option is kept. A lone "-" is too short for this branch and
            // is sorted as a link or other text.
            if (cl.unknown_option.isEmpty()) {
                cl.unknown_option = arg;
            }
        } else if (is_url(arg)) {
            cl.links.append(arg.trimmed());
        } else {
            cl.not_links.append(arg);
        }
    }
    return cl;
}

QString usage_text() {
    return u"Usage: quillmere [options] [URL...]\n"
           "\n"
           "Downloads media from web pages: queue links, pick MP4, MP3 or JPEG, download in turn.\n"
           "\n"
           "Options:\n"
           "  -h, --help                  show this help and exit\n"
           "  --version                   print the version and exit\n"
           "  --auto-download             start downloading the queued links once the window is up\n"
           "  --update-engine             update the engine (yt-dlp) to its latest signed release and exit\n"
           "  --close-running             ask the window already running to close (its queue is kept), wait\n"
           "                              until it has gone and exit: 0 when no window is left\n"
           "  URL...                      links to queue at start, as if pasted\n"
           "\n"
           "Self-checks (they drive the window, leave marker files and close it):\n"
           "  --smoke-theme-switch        switch styles, LED effect and language\n"
           "  --smoke-language-text       check the texts in both languages\n"
           "  --smoke-initial-language    write the language chosen at start\n"
           "  --smoke-queue-preview       queue two sample links and check their labels\n"
           "  --smoke-marker-dir=FOLDER   where the marker files go\n"
           "  ORLUME_SMOKE_TEST=extract_metadata with ORLUME_SMOKE_URL analyses one link\n"_s;
}

QString select_smoke_mode(const QStringList& args, const QString& env_value) {
    QString mode = env_value;
    // The table's order decides, not the order typed: with --smoke-queue-preview before
    // --smoke-theme-switch, the mode is still theme_switch. Without a switch the environment's
    // value passes through unchecked.
    for (int i = 0; i < SMOKE_SWITCHES.size(); ++i) {
        if (args.contains(SMOKE_SWITCHES[i])) {
            mode = SMOKE_MODES[i];
            break;
        }
    }
    return mode;
}

QString smoke_marker_dir(const QStringList& args) {
    QString dir;
    bool found = false;
    for (const QString& arg : args) {
        if (arg.startsWith(u"--smoke-marker-dir="_s)) {
            // Cut at the first "=", so a folder name with "=" in it stays whole.
            dir = arg.mid(arg.indexOf(u'=') + 1);
            // Tells an empty value from a missing switch: "--smoke-marker-dir=" means the current
            // folder and skips the environment variable.
            found = true;
            break;
        }
    }
    if (!found) {
        if (qEnvironmentVariableIsSet("ORLUME_SMOKE_MARKER_DIR")) {
            dir = qEnvironmentVariable("ORLUME_SMOKE_MARKER_DIR");
        } else {
            dir = user_config_dir();
        }
    }
    return dir.isEmpty() ? QDir::currentPath() : dir;
}
