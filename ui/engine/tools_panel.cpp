/*
 * Builds one panel for two places, told apart by whether names is empty, and the sentence that
 * offers the tools with their size. The wanted lambda works out what the button would get, and
 * refresh shows the manager's state; both ask anew each time, since what is missing changes as
 * tools arrive. The one thing the panel remembers itself is whether the last fetch failed. The
 * manager is held by reference and must outlive the panel.
 */
#include "ui/engine/tools_panel.h"

#include "settings/translations.h"
#include "ui/engine/engine_panel.h"
#include "ui/engine/tools_manager.h"
#include "ui/styles/widget_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

QString tools_offer_text(const ToolsManager& manager, const QStringList& names, const QString& language) {
    // Megabytes are decimal here, while the engine's estimate is counted in units of 1024: its
    // 18,874,368 bytes alone show as 19.
    constexpr double MB = 1000.0 * 1000.0;
    const auto megabytes = static_cast<int>(std::lround(static_cast<double>(manager.download_bytes(names)) / MB));
    return translate(language, u"tools_offer"_s,
                     {{u"tools"_s, manager.names_text(names)}, {u"mb"_s, QString::number(megabytes)}});
}

QWidget* make_tools_panel(QWidget* parent, ToolsManager& manager, const StylePalette& palette,
                          const QString& language, const QStringList& names) {
    const bool in_help = names.isEmpty();
    auto* panel = new QWidget(parent);
    panel->setObjectName(u"tools_panel"_s);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QLabel* status = make_label(panel, QString(), palette.text, 0, false);
    status->setObjectName(u"tools_status"_s);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->setVisible(in_help);
    column->addWidget(status);

    QLabel* message = make_label(panel, QString(), palette.muted, 0, false);
    message->setObjectName(u"tools_message"_s);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    column->addWidget(message);

    // Without a list of tools to get (Linux), Help shows the lines alone.
    const bool can_get = !manager.offered().isEmpty() && !(in_help && manager.offered() == QStringList{ENGINE_TOOL});
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    QProgressBar* bar = make_panel_progress_bar(panel, palette);
    bar->setObjectName(u"tools_progress"_s);
    row->addWidget(bar, 1);

    QPushButton* get = make_button(panel, QString(), pop_up_button_look(palette, true, 6), 0, 28);
    get->setObjectName(u"tools_get_button"_s);
    get->setAutoDefault(false);
    row->addWidget(get);
    QPushButton* cancel = make_button(panel, translate(language, u"tools_cancel_button"_s),
                                      pop_up_button_look(palette, false, 6), 0, 28);
    cancel->setObjectName(u"tools_cancel_button"_s);
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    column->addLayout(row);
    // offered() holds at least the engine, so the bar and button are hidden only in Help when the
    // list has no tools. With names given, both stay visible.
    bar->setVisible(can_get);
    get->setVisible(can_get);

    // What the button gets: the names given, or in Help the missing tools (the engine has its
    // own button there), else every tool of the list again.
    const auto wanted = [&manager, names, in_help] {
        // The given names are used as they are, without checking which of them have been found
        // meanwhile.
        if (!in_help) {
            return names;
        }
        QStringList missing = manager.missing();
        missing.removeAll(ENGINE_TOOL);
        if (!missing.isEmpty()) {
            return missing;
        }
        QStringList all = manager.offered();
        all.removeAll(ENGINE_TOOL);
        return all;
    };
    // Shared because refresh is copied into more than one connection: with a plain bool each copy
    // would keep its own value and miss the result written when a fetch finishes.
    auto failed = std::make_shared<bool>(false);
    const auto refresh = [&manager, status, message, bar, get, cancel, language, in_help, wanted, failed] {
        const bool busy = manager.busy();
        // While tools come in, only the progress changes: what is found is looked up again once
        // they are in place (each look searches the disk).
        if (in_help && !busy) {
            status->setText(manager.status_text(language));
        }
        message->setText(manager.message());
        message->setVisible(!manager.message().isEmpty());
        // After a failure the manager is not busy and has no percent, so the bar goes back to
        // empty. After a success it stays full at 100.
        if (const std::optional<double> percent = manager.progress()) {
            bar->setRange(0, 100);
            bar->setValue(static_cast<int>(std::lround(*percent)));
        } else if (manager.busy()) {
            bar->setRange(0, 0); // size unknown: the bar runs without a figure
        } else {
            bar->setRange(0, 100);
            bar->setValue(0);
        }
        cancel->setVisible(busy);
        if (busy) {
            get->setEnabled(false);
            // Leaves before the label and wanted() are worked out, as both can search the disk and
            // this runs at each progress step.
            return;
        }
        QString label;
        // The retry label comes before the others and stays until a fetch succeeds; starting a new
        // try does not clear it.
        if (*failed) {
            label = translate(language, u"tools_retry_button"_s);
        } else if (!in_help) {
            label = translate(language, u"tools_get_button"_s);
        } else {
            QStringList missing = manager.missing();
            missing.removeAll(ENGINE_TOOL);
            label = translate(language, missing.isEmpty() ? u"tools_repair_button"_s : u"tools_get_missing_button"_s);
        }
        get->setText(label);
        // In Help wanted() falls back to the whole list, so it is empty only when the list has no
        // tools.
        get->setEnabled(!wanted().isEmpty());
    };
    refresh();
    QObject::connect(&manager, &ToolsManager::changed, panel, refresh);
    QObject::connect(&manager, &ToolsManager::finished, panel,
                     [panel = QPointer<QWidget>(panel), failed, refresh, in_help](bool ok, const QString&) {
                         *failed = !ok;
                         // The manager emits changed before finished, so the refresh for that
                         // signal still used the old failed value. This second one sets the label
                         // right.
                         refresh();
                         if (ok && !in_help && panel) {
                             // Closes the whole window that holds the panel. In Help a success
                             // leaves the window open.
                             panel->window()->close();
                         }
                     });
    // wanted() is asked at the click, so in Help a tool that has turned up since the last refresh
    // is taken into account. The result of start() can be dropped: a refusal because of a download
    // run or an engine update shows up as the manager's message.
    QObject::connect(get, &QPushButton::clicked, panel, [&manager, wanted] { manager.start(wanted()); });
    // The button does not hide itself here; it goes once the manager reports that it is no longer
    // busy.
    QObject::connect(cancel, &QPushButton::clicked, panel, [&manager] { manager.cancel(); });
    return panel;
}
