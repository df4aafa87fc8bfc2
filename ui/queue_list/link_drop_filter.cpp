/*
 * Makes a whole window accept dropped links: the filter watches the window's drag and drop events,
 * accepts data with URLs or text, and hands the drop to the callback as one string. A drag is
 * judged by the kind of data alone, its content only at the drop.
 */
#include "ui/queue_list/link_drop_filter.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

LinkDropFilter::LinkDropFilter(QWidget* window, std::function<void(const QString&)> on_drop)
    : QObject(window), _window(window), _on_drop(std::move(on_drop)) {
    if (_window) {
        // Widgets inside that take no drops pass them up to the window.
        _window->setAcceptDrops(true);
        _window->installEventFilter(this);
    }
}

QString LinkDropFilter::dropped_text(const QMimeData* data) {
    if (data == nullptr) {
        return {};
    }
    if (data->hasUrls()) {
        QStringList lines;
        for (const QUrl& url : data->urls()) {
            // A dropped file is not a link: it is shown as pasted and refused as such.
            lines.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
        }
        return lines.join(u'\n');
    }
    return data->hasText() ? data->text() : QString();
}

bool LinkDropFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData() != nullptr && (drag->mimeData()->hasUrls() || drag->mimeData()->hasText())) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = dropped_text(drop->mimeData());
        // Text of whitespace alone is left unhandled, and the callback does not run.
        if (text.trimmed().isEmpty()) {
            return false;
        }
        drop->acceptProposedAction();
        // Calling an empty std::function throws; without a callback the drop is still accepted and
        // consumed.
        if (_on_drop) {
            _on_drop(text);
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
