#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMimeData;

// Lets links be dropped anywhere on a window: text, or a list of URLs (from a browser's address
// bar or a link dragged out of a page). The dropped text goes to `on_drop`, which queues it as
// if it had been pasted.
class LinkDropFilter : public QObject {
    Q_OBJECT
public:
    LinkDropFilter(QWidget* window, std::function<void(const QString&)> on_drop);

    // What a drop hands over: the URLs one per line when there are any, else the plain text.
    // Empty when the data carries neither.
    static QString dropped_text(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    std::function<void(const QString&)> _on_drop;
};
