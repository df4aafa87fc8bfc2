// Links that arrive as text: typed or pasted into the URL field, or dropped on the window.
#include "ui/window/app.h"

using namespace Qt::Literals::StringLiterals;

bool App::add_pasted_text(const QString& text, bool report_when_none) {
    return _queue->add_pasted(text, report_when_none);
}

void App::add_url_from_entry() {
    if (!add_pasted_text(url_text())) {
        set_small_status(t(u"invalid_url"_s));
        return;
    }
    set_url_text(QString());
}

void App::add_url_from_entry_if_valid() {
    if (add_pasted_text(url_text())) {
        set_url_text(QString());
    }
}
