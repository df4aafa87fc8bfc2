#pragma once

#include <QPointer>
#include <QString>

#include <deque>

class QTextEdit;

// Feeds the activity log into its text box without ever holding the UI thread for long: lines
// wait in a queue and go into the box in slices of a few milliseconds, and the box keeps at most
// `max_lines` lines. Older lines leave from the top, and one line at the top says how many went.
class LogView {
public:
    explicit LogView(int max_lines = 5000, int slice_ms = 5);

    // Queues one finished log line ("[hh:mm:ss] message\n"). While more than max_lines wait, the
    // oldest waiting ones are dropped at once (the box could not keep them anyway).
    void append(const QString& line);
    // Moves waiting lines into `box` for about slice_ms; true when lines are still waiting. A box
    // other than the last one is a fresh, empty box (the window was rebuilt).
    bool flush_slice(QTextEdit* box, const QString& normal_colour, const QString& language);

    [[nodiscard]] bool has_pending() const { return !_pending.empty(); }
    // Lines dropped from the current box so far (shown in its first line).
    [[nodiscard]] qint64 dropped() const { return _dropped + _dropped_waiting; }
    [[nodiscard]] int max_lines() const { return _max_lines; }

private:
    void trim(QTextEdit* box, const QString& normal_colour, const QString& language);

    int _max_lines;
    int _slice_ms;
    std::deque<QString> _pending;
    QPointer<QTextEdit> _box;
    qint64 _dropped = 0;         // from the current box, or before they reached it
    qint64 _dropped_waiting = 0; // waiting lines dropped since the last slice
    bool _has_notice = false;
};

// The first line of a trimmed log box.
QString log_lines_dropped_text(qint64 count, const QString& language);
// The log window's button that opens the folder of the log file.
QString open_log_folder_text(const QString& language);
