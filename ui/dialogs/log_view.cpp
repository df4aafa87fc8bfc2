/*
 * Moves log lines from a waiting queue into a text box in time-limited slices, then cuts the box
 * back to its line limit. Adding a line touches the queue alone; the caller repeats flush_slice
 * while it returns true. Once lines have been dropped, the box's first block is a notice with
 * their number, and the log itself starts at block 1 instead of 0.
 */
#include "ui/dialogs/log_view.h"

#include "base/activity_log.h"

#include <QColor>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto ERROR_COLOUR = "#ff6b6b";
// How many lines go in between two looks at the clock.
constexpr int LINES_PER_CLOCK_CHECK = 64;

} // namespace

QString log_lines_dropped_text(qint64 count, const QString& language) {
    const QString n = QString::number(count);
    return language == u"en"
               ? u"… %1 earlier lines are no longer shown here; the log file keeps them."_s.arg(n)
               : u"… %1 líneas anteriores ya no se muestran aquí; el archivo de registro las guarda."_s.arg(n);
}

QString open_log_folder_text(const QString& language) {
    return language == u"en" ? u"Open log folder"_s : u"Abrir carpeta de registros"_s;
}

// The limit is at least 1, so a max_lines of 0 or less still keeps the latest line.
LogView::LogView(int max_lines, int slice_ms) : _max_lines(std::max(1, max_lines)), _slice_ms(slice_ms) {}

void LogView::append(const QString& line) {
    _pending.push_back(line);
    // With a limit of 5000, the 5001st waiting line pushes out the first. Such drops are counted
    // apart until the next slice.
    while (_pending.size() > static_cast<std::size_t>(_max_lines)) {
        _pending.pop_front();
        ++_dropped_waiting;
    }
}

bool LogView::flush_slice(QTextEdit* box, const QString& normal_colour, const QString& language) {
    if (box == nullptr) {
        return has_pending();
    }
    if (box != _box) {
        // A new box starts empty; what waits goes into it, and earlier drops were of the old one.
        _box = box;
        _has_notice = false;
        _dropped = 0;
        box->setUndoRedoEnabled(false); // the undo history would keep every dropped line
    }
    // Added after the reset above, so that these drops count for the box the lines would have gone
    // into.
    _dropped += _dropped_waiting;
    _dropped_waiting = 0;
    if (_pending.empty() && !(_dropped > 0 && !_has_notice)) {
        return false;
    }
    QTextCharFormat normal;
    normal.setForeground(QColor(normal_colour));
    QTextCharFormat error;
    error.setForeground(QColor(QString::fromLatin1(ERROR_COLOUR)));

    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    // One edit block makes the document update its layout once for the slice, not once per line.
    cursor.beginEditBlock();
    int count = 0;
    while (!_pending.empty()) {
        const QString& line = _pending.front();
        cursor.insertText(line, is_error_line(line) ? error : normal);
        _pending.pop_front();
        // The time is read after every 64th line, so even a slice_ms of 0 moves 64 lines per call
        // when that many wait.
        if (++count % LINES_PER_CLOCK_CHECK == 0 && clock.elapsed() >= _slice_ms) {
            break;
        }
    }
    cursor.endEditBlock();
    trim(box, normal_colour, language);
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    return has_pending();
}

void LogView::trim(QTextEdit* box, const QString& normal_colour, const QString& language) {
    QTextDocument* doc = box->document();
    const int notice_blocks = _has_notice ? 1 : 0;
    // Every line ends with a line break, so the last block is the empty one after it.
    const int lines = doc->blockCount() - 1 - notice_blocks;
    const int excess = lines - _max_lines;
    if (excess <= 0 && (_dropped == 0 || _has_notice)) {
        if (_has_notice && excess <= 0) {
            // Keep the count current when waiting lines were dropped before reaching the box.
            QTextCursor first(doc->firstBlock());
            first.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            const QString text = log_lines_dropped_text(_dropped, language);
            if (first.selectedText() != text) {
                first.insertText(text);
            }
        }
        return;
    }
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (excess > 0) {
        cursor.setPosition(doc->findBlockByNumber(notice_blocks).position());
        // The selection ends at the start of the first line to keep, so the line breaks go too.
        // With a notice and an excess of 3, blocks 1 to 3 are removed.
        cursor.setPosition(doc->findBlockByNumber(notice_blocks + excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        _dropped += excess;
    }
    QTextCharFormat normal;
    normal.setForeground(QColor(normal_colour));
    const QString text = log_lines_dropped_text(_dropped, language);
    if (_has_notice) {
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(text, normal);
    } else {
        cursor.setPosition(0);
        cursor.insertText(text + u'\n', normal);
        _has_notice = true;
    }
    cursor.endEditBlock();
}
