#pragma once

#include <QString>

// Text colours that stay readable (at least 4.5:1) on the fill they are drawn on. Each takes the
// style's own colour when it reads, the other text colour of the style when that reads, and
// otherwise the style's colour darkened or lightened until it does.

struct FillInk {
    QString fill;
    QString text;
};

// A solid button in its three looks. The disabled fill is the fill faded halfway towards the
// surface the button sits on, so a disabled button looks disabled while its text still reads.
struct ButtonInks {
    FillInk normal;
    FillInk hover;
    FillInk disabled;
};
ButtonInks button_inks(const QString& fill, const QString& hover, const QString& text, const QString& alternative,
                       const QString& disabled_text, const QString& backdrop);

// A read-only combo field: its text when enabled and, in the disabled colour, when not.
struct ComboInks {
    QString text;
    QString disabled_text;
};
ComboInks combo_inks(const QString& field, const QString& text, const QString& disabled_text);

// The progress bar's centred text: one colour where it lies on the track, one where on the fill.
struct ProgressInks {
    QString on_track;
    QString on_fill;
};
ProgressInks progress_inks(const QString& track, const QString& fill, const QString& text, const QString& alternative);

// `preferred` when it reads on `fill`, else `alternative` (when given and it reads), else
// `preferred` darkened or lightened until it reads.
QString ink_on(const QString& fill, const QString& preferred, const QString& alternative = QString());
