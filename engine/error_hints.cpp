/*
 * Turns the engine's raw failure text into something a user can act on, by two separate paths. The
 * hint path strips the bug-report request, then tries the hint table from top to bottom, and the
 * first matching row gives either its name or its advice. The display path splits the text into
 * lines, cuts command-line advice out of them, drops those left without content and falls back
 * step by step so that the result is not empty. Both paths share pattern lists that are compiled
 * on first use and only read afterwards. The order of both tables matters: row order decides
 * between hints, and the first two advice patterns are picked by index.
 */
#include "engine/error_hints.h"

#include "settings/translations.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// One kind of failure: what the engine says when it happens (case-insensitive patterns, any of
// which may match), and what the user can do about it.
struct HintRow {
    // Returned by error_hint_kind as the row's name. On Windows two of these names also become
    // part of a translation key, so renaming such a row means renaming its key.
    const char* kind;
    // Matched against the whole text, not line by line. A dot does not cross a line break here, so
    // a pattern such as "ffmpeg ... is required" needs both parts on the same line.
    const char* pattern;
    // Also the text for any language other than exactly "en".
    const char* es;
    const char* en;
};

// Tried in order; the first row that matches gives the hint. Local causes (tools, disk, folder,
// cookies) come before what the site answered, and "the engine is out of date" comes last, since
// its signs (an extractor that cannot find what it looks for) also follow other failures.
// clang-format off
const HintRow HINT_TABLE[] = {
    {"ffmpeg_missing",
     R"(\bff(mpeg|probe)( and ff(mpeg|probe))? (is )?not (found|installed)|ffmpeg-location .* does not exist|\bffmpeg\b.*\bis required\b)",
     "Falta FFmpeg. Instala FFmpeg (en Linux, el paquete ffmpeg) o ponlo en la carpeta bin de la aplicación y reintenta.",
     "FFmpeg is missing. Install FFmpeg (on Linux, the ffmpeg package) or put it in the application's bin folder, then retry."},
    {"disk_full",
     R"(no space left on device|disk quota exceeded|\[errno 28\]|not enough space on the disk|\[winerror 112\])",
     "El disco está lleno. Libera espacio o elige otra carpeta de descarga y reintenta.",
     "The disk is full. Free some space or choose another download folder, then retry."},
    {"name_too_long",
     R"(file ?name too long|\[errno 36\]|filename or extension is too long|\[winerror 206\])",
     "El nombre del archivo es demasiado largo para esta carpeta. Elige una carpeta de descarga con una ruta más corta y reintenta.",
     "The file name is too long for this folder. Choose a download folder with a shorter path, then retry."},
    {"cookies_unreadable",
     R"(cookies? database|database is locked|dpapi|could not be decrypted|(cannot|failed to|unable to) decrypt|unsupported (browser|keyring) specified|failed to (load|read) cookies|secretstorage|keyring)",
     "No se pudieron leer las cookies del navegador (no está instalado, está abierto o las cifra). Cierra el navegador o elige otra opción en Acceso y reintenta.",
     "The browser's cookies could not be read (browser not installed, still open, or its cookies encrypted). Close the browser or choose another Access option, then retry."},
    {"permission_denied",
     R"(permission denied|\[errno 13\]|access is denied|\[winerror 5\]|read-only file system|\[errno 30\])",
     "No hay permiso para escribir en la carpeta de descarga. Elige otra carpeta con el botón Carpeta y reintenta.",
     "There is no permission to write in the download folder. Choose another folder with the Folder button, then retry."},
    {"js_runtime",
     R"(javascript runtime|js runtime|challenge solv|phantomjs not found|requires? (a )?javascript)",
     "El sitio necesita un intérprete de JavaScript que el motor acepte: instala Deno 2 o más nuevo (o pon deno en la carpeta bin de la aplicación), Node.js 20 o más nuevo, Bun o QuickJS, y reintenta.",
     "The site needs a JavaScript runtime the engine accepts: install Deno 2 or newer (or put deno in the application's bin folder), Node.js 20 or newer, Bun or QuickJS, then retry."},
    {"private_or_removed",
     R"(private video|video is private|this (video|content|post|account) is private|members[- ]only|join this channel|available to (this channel's )?members|has been removed|was removed|been deleted|been terminated|no longer available|video unavailable|this video is unavailable|content isn't available|removed by the uploader)",
     "El contenido es privado, solo para miembros o se ha eliminado. Solo puede descargarlo una cuenta con acceso: inicia sesión en tu navegador y elígelo en Acceso.",
     "The media is private, for members only, or was removed. Only an account with access can download it: sign in with your browser and choose it under Access."},
    {"sign_in",
     R"(not a bot|sign in to confirm|confirm your age|age[- ]restricted|inappropriate for some users|only available for registered users|log ?in required|login is required|requires? (a )?(login|authentication|sign[- ]in)|please (log|sign) in|need to (log|sign) in|use --cookies)",
     "El sitio pide iniciar sesión o comprobar que no eres un robot. Inicia sesión en el sitio con tu navegador, elige ese navegador en Acceso y reintenta.",
     "The site asks you to sign in or to prove you are not a bot. Sign in to the site in your browser, choose that browser under Access, then retry."},
    {"geo_restricted",
     R"(geo[- ]?restrict|not available (from|in) your (location|country|region)|blocked in your (country|region)|available in your country)",
     "El contenido no está disponible en tu país; desde aquí no se puede descargar.",
     "The media is not available in your country, so it cannot be downloaded from here."},
    {"http_403",
     R"(http error 403|\b403\b:? forbidden|status (code )?403\b)",
     "El sitio ha denegado el acceso (HTTP 403). Reintenta más tarde o elige tu navegador en Acceso para usar tu sesión.",
     "The site refused access (HTTP 403). Retry later, or choose your browser under Access to use your session."},
    {"http_404",
     R"(http error (404|410)|\b404\b:? not found|\b410\b:? gone|status (code )?(404|410)\b)",
     "La página no existe o ya no está (HTTP 404). Comprueba el enlace en tu navegador.",
     "The page does not exist or is gone (HTTP 404). Check the link in your browser."},
    {"http_429",
     R"(http error 429|too many requests|rate[- ]limit)",
     "El sitio ha recibido demasiadas peticiones (HTTP 429). Espera unos minutos y reintenta.",
     "The site got too many requests (HTTP 429). Wait a few minutes, then retry."},
    {"network",
     R"(connection refused|\[errno 111\]|\[winerror 10061\]|name or service not known|nodename nor servname|getaddrinfo failed|temporary failure in name resolution|failed to resolve|no address associated|network is unreachable|no route to host|connection reset|\[errno 104\]|\[winerror 10054\]|connection aborted|remotedisconnected|remote end closed connection|timed out|\btimeout\b|\bstalled\b|incompleteread|unable to connect)",
     "No hay conexión con el sitio (sin red, nombre desconocido, conexión rechazada o cortada, o sin respuesta a tiempo). Comprueba tu conexión y reintenta.",
     "No connection to the site (network down, unknown name, connection refused or reset, or no answer in time). Check your connection, then retry."},
    {"unsupported_url",
     R"(unsupported url|is not a valid url|no suitable (info)?extractor)",
     "Este enlace no tiene contenido que el motor sepa leer. Comprueba que es la página de un vídeo o audio.",
     "This link has no media the engine can read. Check that it is the page of a video or audio."},
    {"engine_outdated",
     R"(outdated|older than \d+ days|update (yt-dlp|the engine)|please update|-U to update|unable to extract|signature extraction failed|nsig extraction failed|failed to extract any player response|failed to parse json|unable to decrypt (signature|nsig))",
     "El motor (yt-dlp) parece desactualizado para este sitio. Actualízalo y reintenta.",
     "The engine (yt-dlp) looks out of date for this site. Update it, then retry."},
};

// Advice the engine prints for its own command line; none of it applies inside this application.
// Each pattern removes the advice up to the end of its sentence (or line).
const char* const ADVICE_PATTERNS[] = {
    R"([;,]?[ \t]*please report this issue on\b.*$)",
    R"([;,]?[ \t]*confirm you are on the latest version using\b.*$)",
    R"([;,]?[ \t]*(please )?(install (it )?or )?provide the path using --ffmpeg-location[^.;\n]*\.?)",
    R"([;,]?[ \t]*\b(to update,?[ \t]*)?(use|run)[ \t]+yt-dlp[ \t]+-U\b[^.\n]*\.?)",
    R"([;,]?[ \t]*\buse[ \t]+--[^.\n]*(\.|$))",
    R"([ \t]*\((with |use |using )?--[a-z][a-z-]*[^)\n]*\))",
    R"([ \t]*\b(also )?see[ \t]+https?://\S+[ \t]+for\b[^.\n]*(\.|$))",
    R"([ \t]*\btype[ \t]+yt-dlp --help[ \t]+to see a list of all options\.?)",
    R"([^.\n]*install_requirements\.bat[^.\n]*\.?)",
};
// clang-format on

const QRegularExpression::PatternOptions MATCH_OPTIONS =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// A table row with its compiled pattern. The row is only pointed to, which works because the table
// is static and outlives this list.
struct CompiledRow {
    const HintRow* row;
    QRegularExpression pattern;
};

// Built by the first caller, once even if several threads arrive together, since it is a local
// static. The list keeps the table's order, which the lookups rely on to let the first match win.
const std::vector<CompiledRow>& compiled_hints() {
    static const std::vector<CompiledRow> rows = [] {
        std::vector<CompiledRow> out;
        for (const HintRow& row : HINT_TABLE) {
            // The loop variable has to stay a reference: the address of a copy would dangle after
            // each turn.
            out.push_back({&row, QRegularExpression(QString::fromUtf8(row.pattern), MATCH_OPTIONS)});
        }
        return out;
    }();
    return rows;
}

// Compiled once, like the hints, and in the same order as ADVICE_PATTERNS, because
// without_report_request takes entries 0 and 1 by position.
const std::vector<QRegularExpression>& compiled_advice() {
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> out;
        for (const char* pattern : ADVICE_PATTERNS) {
            out.emplace_back(QString::fromUtf8(pattern), MATCH_OPTIONS);
        }
        return out;
    }();
    return patterns;
}

// The bug-report request ends almost every unexpected failure and mentions "the latest
// version"; it says nothing about this failure, so the table never sees it.
QString without_report_request(const QString& text) {
    // The patterns run to the end of a line with "$", which without the multiline option matches
    // only at the end of the whole text. Splitting first lets a request in the middle of the text
    // be found too.
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        // Only the first two patterns are applied here. The other advice has to reach the table,
        // since some rows recognise a failure by it: "use --cookies" leads to the sign_in row.
        line.remove(compiled_advice()[0]);
        line.remove(compiled_advice()[1]);
    }
    return lines.join(u'\n');
}

// Applies the whole advice list to a single line, each pattern working on what the previous ones
// left. For example, "ERROR: Bad page; please report this issue on ..." becomes "ERROR: Bad page".
// A line made only of advice comes back empty, and trimming also removes its indentation.
QString without_advice(QString line) {
    for (const QRegularExpression& pattern : compiled_advice()) {
        line.remove(pattern);
    }
    return line.trimmed();
}

// A line that says nothing: empty, punctuation, a bare "ERROR:" (after an access label such as
// "no cookies: " or not).
bool is_bare(const QString& line) {
    // The optional label is up to 40 characters before a colon, so "no cookies: ERROR:" is bare,
    // and so is "no cookies:" alone. "ERROR: Video unavailable" is not, because words remain after
    // the colon.
    static const QRegularExpression bare(
        uR"(^\s*([^:\n]{0,40}:\s*)?((error|warning)\s*:?)?[\s.:;,|-]*$)"_s, MATCH_OPTIONS);
    return bare.match(line).hasMatch();
}

} // namespace

// Position in the text does not count, only row order: if a text holds both "HTTP Error 403" and
// "No space left on device", the answer is "disk_full" whichever comes first, as that row stands
// higher.
QString error_hint_kind(const QString& engine_text) {
    const QString text = without_report_request(engine_text);
    for (const CompiledRow& row : compiled_hints()) {
        if (row.pattern.match(text).hasMatch()) {
            return QString::fromUtf8(row.row->kind);
        }
    }
    return {};
}

// Makes the same walk as error_hint_kind, with the same stripping beforehand, so both settle on
// the same row for the same text. A change to the matching in one belongs in the other as well.
QString error_hint(const QString& engine_text, const QString& language) {
    const QString text = without_report_request(engine_text);
    for (const CompiledRow& row : compiled_hints()) {
        if (row.pattern.match(text).hasMatch()) {
#ifdef Q_OS_WIN
            // On Windows the program gets these tools itself: the hint says where.
            const QString kind = QString::fromLatin1(row.row->kind);
            // These two kinds take their text from the translations, under keys such as
            // "hint_windows_js_runtime"; the other rows keep the table's text on Windows too.
            if (kind == u"ffmpeg_missing"_s || kind == u"js_runtime"_s) {
                return translate(language, u"hint_windows_"_s + kind);
            }
#endif
            // The comparison is exact, so an empty or unknown language gets the Spanish text.
            return QString::fromUtf8(language == u"en" ? row.row->en : row.row->es);
        }
    }
    return {};
}

// Works line by line and keeps the order of what survives. It does not consult the hint table, so
// its result is the same whether or not a hint exists.
QString user_facing_error(const QString& engine_text, const QString& exit_description) {
    QString normalised = engine_text;
    // The pair has to be replaced before the lone carriage return, or each Windows line end would
    // turn into two breaks and show up as an extra blank line.
    normalised.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    QStringList kept;
    // Remembers that some error line had nothing to say, which changes what is returned at the
    // end.
    bool had_bare_error = false;
    bool last_blank = true; // no empty line at the start
    for (const QString& raw : normalised.split(u'\n')) {
        if (raw.trimmed().isEmpty()) {
            // A run of blank lines shrinks to one. Bare lines leave the flag alone, so blanks on
            // both sides of a dropped "ERROR:" also count as one run.
            if (!last_blank) {
                kept.append(QString());
                last_blank = true;
            }
            continue;
        }
        // Advice goes before the bare test, so "ERROR: Use --cookies for this" shrinks to "ERROR:"
        // and is dropped as bare. The search for "error" below still reads the raw line.
        const QString line = without_advice(raw);
        if (is_bare(line)) {
            // An error line that lost its message (or never had one).
            had_bare_error = had_bare_error || raw.contains(u"error"_s, Qt::CaseInsensitive);
            continue;
        }
        kept.append(line);
        last_blank = false;
    }
    // A blank line at the end would otherwise be what kept.last() returns below.
    while (!kept.isEmpty() && kept.last().isEmpty()) {
        kept.removeLast();
    }
    // Reached when the input was empty or when each line was blank, pure advice or bare. The fixed
    // sentence covers a blank exit_description, so the caller still gets some text.
    if (kept.isEmpty()) {
        const QString exit = exit_description.trimmed();
        return exit.isEmpty() ? u"The engine failed without saying why."_s : exit;
    }
    // For "Reading page", "WARNING: slow" and "ERROR:" on three lines, only "WARNING: slow" is
    // returned. Without the bare error, the first two lines would be returned together.
    if (had_bare_error) {
        // The error itself was empty: what the engine said last is the best clue left.
        return kept.last();
    }
    return kept.join(u'\n');
}

// Both systems start from the same translated text: Windows shows it whole, while elsewhere only
// its first line is kept and the rest gives way to instructions for installing a package.
QString engine_missing_notice(const QString& language, const QString& bin_dir) {
    const QString windows_text = translate(language, u"engine_missing"_s);
#ifdef Q_OS_WIN
    Q_UNUSED(bin_dir);
    return windows_text;
#else
    // With no line break in the translation, this is the entire text.
    const QString first_line = windows_text.section(u'\n', 0, 0);
    const QString fix =
        language == u"en"
            ? u"Install the yt-dlp package (for example: sudo apt install yt-dlp), or put the yt-dlp program "
              u"in %1 and make it executable; then open the application again."_s
            : u"Instala el paquete yt-dlp (por ejemplo: sudo apt install yt-dlp) o pon el programa yt-dlp en "
              u"%1 con permiso de ejecución; después vuelve a abrir la aplicación."_s;
    // The folder is filled in before the parts are joined, so a "%1" in the translated line would
    // stay untouched. Both language versions need their own "%1" for the folder to appear.
    return first_line + u"\n\n"_s + fix.arg(bin_dir);
#endif
}
