#include "startup.h"

#include "close_running_command.h"
#include "command_line.h"
#include "parent_console.h"
#include "self_check.h"
#include "single_instance.h"
#include "update_engine_command.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "base/crash_log.h"
#include "base/termination_requests.h"
#include "vips_startup.h"

#include "ui/window/app.h"
#include "ui/styles/appearance.h"
#include "ui/window/first_frame.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

QString type_name(const std::type_info& info) {
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled != nullptr ? demangled : info.name());
    std::free(demangled);
    return name;
#else
    return QString::fromLatin1(info.name());
#endif
}

// Exceptions that escape one event handler end that handler only; the window goes on.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            qWarning().noquote() << u"Unhandled failure in an event handler:"_s << QString::fromUtf8(e.what());
        } catch (...) {
            qWarning().noquote() << u"Unhandled failure in an event handler"_s;
        }
        return false;
    }
};

[[noreturn]] void on_terminate() {
    QString kind = u"terminate"_s;
    QString message = u"the program ended unexpectedly"_s;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            kind = type_name(typeid(e));
            message = QString::fromUtf8(e.what());
        } catch (...) {
            kind = u"unknown exception"_s;
        }
    }
    write_crash_log(kind, message, current_stack_trace());
    std::abort();
}

QStringList raw_arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    return args;
}

int run(int argc, char** argv, const StartHooks& hooks) {
    // Help and version need no window (and no display).
    const CommandLine early = parse_command_line(raw_arguments(argc, argv));
    if (early.show_help || early.show_version || early.update_engine || early.close_running) {
        print_to_parent_console();
    }
    if (early.show_help) {
        std::cout << usage_text().toStdString();
        return 0;
    }
    if (early.show_version) {
        std::cout << APP_VERSION << '\n';
        return 0;
    }
    if (early.update_engine) {
        if (!early.unknown_option.isEmpty()) {
            std::cerr << "quillmere: unknown option " << early.unknown_option.toStdString() << '\n';
            return 2;
        }
        // Child processes and their output need an application object, but no display.
        QCoreApplication core(argc, argv);
        return run_update_engine_command(std::cout);
    }
    if (early.close_running) {
        if (!early.unknown_option.isEmpty()) {
            std::cerr << "quillmere: unknown option " << early.unknown_option.toStdString() << '\n';
            return 2;
        }
        // The window is reached through its settings folder and socket: no display is needed.
        QCoreApplication core(argc, argv);
        return run_close_running_command(std::cerr);
    }

    GuardedApplication qapp(argc, argv);
    QApplication::setApplicationName(u"Quillmere"_s);
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken its own options out of argv by now; what is left is ours.
    const QStringList args = raw_arguments(argc, argv);
    const CommandLine cl = parse_command_line(args);
    if (!cl.unknown_option.isEmpty()) {
        std::cerr << "quillmere: unknown option " << cl.unknown_option.toStdString() << "\n"
                  << "Try 'quillmere --help'.\n";
        return 2;
    }
    for (const QString& text : cl.not_links) {
        std::cerr << "quillmere: not a link, ignored: " << text.toStdString() << '\n';
    }

    // libvips starts once the window is up: nothing before the first frame waits for it.
    keep_vips_to_built_in_loaders();
    apply_appearance(u"premium"_s);
    set_app_edition(detect_edition());

    const QString mode = select_smoke_mode(args, qEnvironmentVariable("ORLUME_SMOKE_TEST"));
    AppOptions options;
    // One window per settings folder owns the kept queue; a later start hands its links to it.
    // Self-checks leave the user's kept queue alone and run beside a window.
    std::unique_ptr<SingleInstance> instance;
    if (mode.isEmpty()) {
        instance = std::make_unique<SingleInstance>(user_config_dir());
        if (!instance->claim()) {
            constexpr std::chrono::seconds HAND_OVER_LIMIT{15};
            const std::string folder = QDir::toNativeSeparators(user_config_dir()).toStdString();
            switch (instance->hand_over({cl.links, cl.auto_download}, HAND_OVER_LIMIT)) {
            case HandOverResult::Taken:
                return 0;
            case HandOverResult::Sent:
                // The window has the line, and reads it once it gets to it: no failure.
                std::cerr << "quillmere: " << (cl.links.isEmpty() ? "the request was" : "the links were")
                          << " sent to the window already running for " << folder
                          << ", which did not confirm in time.\n";
                return 0;
            case HandOverResult::Failed:
                break;
            }
            std::cerr << "quillmere: another window uses " << folder << " and does not answer.\n";
            return 1;
        }
        options.queue_file = queue_path();
        options.offer_missing_tools = true;
    }
    auto* window = new App(options);
    // However run() is left, the window goes first: its last queue write and the end of its
    // engines happen in its destructor.
    struct WindowGuard {
        QPointer<App> window;
        ~WindowGuard() { delete window.data(); }
    } guard{window};
    QObject::connect(window, &QObject::destroyed, &qapp, &QCoreApplication::quit);
    // A request to end from outside (kill, Ctrl+C, logout) ends the application as closing does.
    TerminationRequests termination;
    QObject::connect(&termination, &TerminationRequests::requested, window, [window] { window->on_close(); });
    QObject::connect(&qapp, &QGuiApplication::commitDataRequest, window,
                     [window](QSessionManager&) { window->on_close(); });
    if (hooks.window_made) {
        hooks.window_made(*window);
    }
    // Lists given here are queued entry by entry once read, without asking.
    window->queue().add_from_command_line(cl.links);
    if (instance) {
        QObject::connect(instance.get(), &SingleInstance::handed, window, [window](const HandOff& hand_off) {
            if (hand_off.close) {
                // --close-running, from an installer about to replace the program: as if closed here.
                window->on_close();
                return;
            }
            // Queued as if pasted, and the window comes forward.
            if (!hand_off.links.isEmpty()) {
                window->add_pasted_text(hand_off.links.join(u'\n'));
            }
            if (window->isMinimized()) {
                window->showNormal();
            }
            window->raise();
            window->activateWindow();
            if (hand_off.auto_download && !hand_off.links.isEmpty() && !window->is_busy()) {
                window->start_queue_download();
            }
        });
    }
    const bool self_check = schedule_self_check(*window, mode, args);
    window->show();
    // Once the first frame is on screen: the engine's version for the log and Help (the daily look
    // for a newer one only in a user's own session, never in a self-check), and libvips. Neither
    // holds up the window.
    after_first_frame(window, [window, look_for_updates = !self_check && hooks.daily_engine_check,
                               owns_folders = instance != nullptr] {
        window->start_engine_checks(look_for_updates);
        start_vips_in_background();
        if (owns_folders) {
            // What writes cut short by a killed process left behind.
            for (const QString& folder : {user_config_dir(), preview_cache_dir(), window->settings().download_dir()}) {
                remove_stale_temporary_files(folder);
            }
        }
    });
    if (hooks.window_shown) {
        hooks.window_shown(*window);
    }
    if (cl.auto_download && !self_check && !cl.links.isEmpty()) {
        // Once the links are read, so that a list is downloaded as its entries, each its own file.
        QTimer::singleShot(0, window, [window] { window->queue().start_run_when_read(); });
    }
    const int code = QApplication::exec();
    TerminationRequests::ending_done();
    return code;
}

} // namespace

void run_quillmere(int argc, char** argv, const StartHooks& hooks) {
#ifdef Q_OS_WIN
    // PCRE2's just-in-time compiler, which QRegularExpression uses, was seen faulting on worker
    // threads under Wine (an unhandled page fault in pcre2_jit_comp after every analysis). The
    // program's expressions are short and run on short texts: interpreted, they cost nothing
    // noticeable. Qt reads this once, at the first expression, so it is set before anything runs.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    std::set_terminate(on_terminate);
    install_crash_signal_handlers();
    int code = 1;
    try {
        code = run(argc, argv, hooks);
    } catch (const std::exception& e) {
        write_crash_log(type_name(typeid(e)), QString::fromUtf8(e.what()), current_stack_trace());
        std::cerr << "quillmere: " << e.what() << '\n';
        code = 1;
    }
    // Workers are not waited for: an analysis or download still running is abandoned here (its
    // engine process was already ended when the window closed).
    std::fflush(nullptr);
    std::_Exit(code);
}
