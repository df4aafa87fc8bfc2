/*
 * Builds a dark and a light palette from fixed colours and puts one of them, with the Fusion
 * style, on the whole application. The style name passed to apply_appearance decides which, and
 * the decision is kept in g_light. appearance_is_light only reads that flag, so its answer is as
 * old as the last apply_appearance call.
 */
#include "ui/styles/appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace {

// Starts as false, so the answer before the first apply_appearance is "not light", although no
// palette has been set yet.
bool g_light = false;

QPalette dark_palette() {
    QPalette p;
    const QColor window(0x24, 0x24, 0x24);
    const QColor base(0x1d, 0x1e, 0x1f);
    const QColor text(0xdc, 0xe4, 0xee);
    const QColor blue(0x1f, 0x6a, 0xa5); // the toolkit's "blue" theme accent
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, blue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x3b, 0x8e, 0xd0));
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x93, 0x9e));
    // The calls above name no colour group and so fill the active, inactive and disabled groups
    // alike. These greys must come after them, or the general text colour would overwrite them.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7a, 0x7a, 0x7a));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7a, 0x7a, 0x7a));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7a, 0x7a, 0x7a));
    return p;
}

QPalette light_palette() {
    QPalette p;
    const QColor window(0xeb, 0xeb, 0xeb);
    const QColor text(0x10, 0x18, 0x28);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf3, 0xf3, 0xf3));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(0x3b, 0x8e, 0xd0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9a, 0x9a, 0x9a));
    return p;
}

} // namespace

void apply_appearance(const QString& style_name) {
    // The match is exact and case-sensitive: "classic" gives light, while "Classic" or an empty
    // name gives dark.
    g_light = style_name == QStringLiteral("classic");
    // create returns null when it knows no such style; the current style then stays and only the
    // palette changes. QApplication takes ownership of the style object.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(g_light ? light_palette() : dark_palette());
}

bool appearance_is_light() { return g_light; }
