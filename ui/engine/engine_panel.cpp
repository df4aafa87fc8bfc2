/*
 * Builds the engine section as widgets fed by a single refresh lambda, which reads the manager's
 * state and writes it into the labels, the bar and the button. It runs once while the panel is
 * built and again on each changed signal, so the panel keeps no state of its own that could drift
 * from the manager's. A click only asks the manager to start. The manager is captured by reference
 * and must outlive the panel.
 */
#include "ui/engine/engine_panel.h"

#include "settings/translations.h"
#include "ui/engine/engine_manager.h"
#include "ui/styles/widget_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

QProgressBar* make_panel_progress_bar(QWidget* parent, const StylePalette& palette) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setFixedHeight(12);
    bar->setStyleSheet(u"QProgressBar { background-color: "_s + palette.inner + u"; border: 1px solid "_s +
                       palette.border +
                       u"; border-radius: 5px; } QProgressBar::chunk { background-color: "_s + palette.primary +
                       u"; border-radius: 5px; }"_s);
    return bar;
}

QWidget* make_engine_panel(QWidget* parent, EngineManager& manager, const StylePalette& palette,
                           const QString& language) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(u"engine_panel"_s);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QLabel* status = make_label(panel, QString(), palette.text, 0, true);
    status->setObjectName(u"engine_status"_s);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(status);

    QLabel* message = make_label(panel, QString(), palette.muted, 0, false);
    message->setObjectName(u"engine_message"_s);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    column->addWidget(message);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    QProgressBar* bar = make_panel_progress_bar(panel, palette);
    bar->setObjectName(u"engine_progress"_s);
    row->addWidget(bar, 1);

    QPushButton* update =
        make_button(panel, translate(language, u"engine_update_button"_s), pop_up_button_look(palette, true, 6), 160, 28);
    update->setObjectName(u"engine_update_button"_s);
    update->setAutoDefault(false);
    row->addWidget(update);
    column->addLayout(row);

    // The pointers and the language are captured by value because the lambda lives on in the
    // connection after this function has returned.
    const auto refresh = [&manager, status, message, bar, update, language] {
        status->setText(manager.status_text(language));
        message->setText(manager.last_message());
        message->setVisible(!manager.last_message().isEmpty());
        // A known percent is rounded to a whole step (42.6 shows as 43). The range is set in each
        // branch, since the 0 to 0 range of the running bar would otherwise remain when a figure
        // arrives or the update ends.
        if (const std::optional<double> percent = manager.progress()) {
            bar->setRange(0, 100);
            bar->setValue(static_cast<int>(std::lround(*percent)));
        } else if (manager.updating()) {
            bar->setRange(0, 0); // size unknown: the bar runs without a figure
        } else {
            bar->setRange(0, 100);
            bar->setValue(0);
        }
        // Only an update disables the button. During a download run it stays enabled, and
        // start_update itself turns the click down.
        update->setEnabled(!manager.updating());
    };
    refresh();
    QObject::connect(&manager, &EngineManager::changed, panel, refresh);
    QObject::connect(update, &QPushButton::clicked, panel, [&manager] { manager.start_update(); });
    return panel;
}
