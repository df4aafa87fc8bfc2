/*
 * Stands between the application's dialogs and the system's presenter. Each free function goes
 * through recorder(), which puts the single instance in place and then changes or reads its state.
 * That state lives as long as the program, so what one test sets or records is still there for the
 * next unless it is cleared.
 */
#include "support/ui/dialog_recorder.h"

using namespace Qt::Literals::StringLiterals;

namespace dialog_recorder {
namespace {

class Recorder final : public dialogs::SystemPresenter {
public:
    // Takes itself out when the program ends, so that no pointer to a destroyed presenter stays
    // behind.
    ~Recorder() override { dialogs::set_presenter(nullptr); }

    void show(const dialogs::PopUp& popup) override {
        SystemPresenter::show(popup);
        record(popup);
    }

    std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                         const QString& start_dir) override {
        std::optional<QString> answer;
        // The answer serves one chooser only: it is cleared as it is taken, and the next chooser
        // is shown again.
        if (next_folder) {
            answer = *next_folder;
            next_folder.reset();
        } else {
            answer = SystemPresenter::choose_folder(parent, title, start_dir);
        }
        // Recorded whichever way the answer came; a cancelled chooser leaves an empty path in the
        // record.
        record({u"folder_chooser"_s, title, QString(), answer.value_or(QString()), nullptr});
        return answer;
    }

    bool open_folder(const QString& path) override {
        record({u"open_folder"_s, QString(), QString(), path, nullptr});
        // When suppressed, the caller is told that the folder opened, so it goes on as after a
        // success.
        return suppress_open_folder || SystemPresenter::open_folder(path);
    }

    void record(const dialogs::PopUp& popup) {
        if (recording) {
            opened.push_back(popup);
        }
    }

    bool recording = false;
    std::vector<dialogs::PopUp> opened;
    // Outer optional: is an answer waiting; inner: the folder, or none for a cancelled chooser.
    std::optional<std::optional<QString>> next_folder;
    bool suppress_open_folder = false;
};

// In place again at every call: a test may have put another presenter in place meanwhile.
Recorder& recorder() {
    static Recorder instance;
    dialogs::set_presenter(&instance);
    return instance;
}

} // namespace

void set_recording(bool on) {
    recorder().recording = on;
}

const std::vector<dialogs::PopUp>& opened() {
    return recorder().opened;
}

void clear_opened() {
    recorder().opened.clear();
}

void set_next_folder(std::optional<QString> answer) {
    recorder().next_folder = std::move(answer);
}

void set_suppress_open_folder(bool on) {
    recorder().suppress_open_folder = on;
}

} // namespace dialog_recorder
