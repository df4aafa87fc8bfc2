/*
 * Gives each fill a text colour checked against that very fill, with one contrast minimum for
 * buttons, combo fields and progress bars alike.
 */
#include "looks/readable_colors.h"

#include "looks/color_math.h"

namespace {

constexpr double MINIMUM_CONTRAST = 4.5;
// How far a disabled fill moves towards the surface behind the button.
constexpr double DISABLED_FADE = 0.5;

} // namespace

QString ink_on(const QString& fill, const QString& preferred, const QString& alternative) {
    // With no alternative, the preferred colour itself is darkened or lightened.
    return readable_text_on(fill, preferred, alternative.isEmpty() ? preferred : alternative, MINIMUM_CONTRAST);
}

ButtonInks button_inks(const QString& fill, const QString& hover, const QString& text, const QString& alternative,
                       const QString& disabled_text, const QString& backdrop) {
    ButtonInks inks;
    inks.normal = {fill, ink_on(fill, text, alternative)};
    inks.hover = {hover, ink_on(hover, text, alternative)};
    // Fading comes before the text is chosen, as the disabled text is judged against the faded
    // fill. Halfway from #000000 to #ffffff is 127 per channel, 127.5 being cut.
    const QString faded = backdrop.isEmpty() ? fill : mix_hex(fill, backdrop, DISABLED_FADE);
    inks.disabled = {faded, ink_on(faded, disabled_text)};
    return inks;
}

ComboInks combo_inks(const QString& field, const QString& text, const QString& disabled_text) {
    return {ink_on(field, text), ink_on(field, disabled_text)};
}

// The same text is judged once per background, so the two results can differ.
ProgressInks progress_inks(const QString& track, const QString& fill, const QString& text, const QString& alternative) {
    return {ink_on(track, text, alternative), ink_on(fill, text, alternative)};
}
