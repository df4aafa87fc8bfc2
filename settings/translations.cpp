/*
 * Turns a key and a language into interface text, in Spanish or English, and fills in its named
 * placeholders. One constant table holds a key and both texts per row. The first translate call
 * converts those rows into two hash tables, one for each language, which later calls share and
 * only read. A call picks a table by language, looks up the key with a fallback for unknown ones,
 * then copies the text while putting argument values where a {name} stands. TRANSLATIONS hands out
 * the raw rows and doesn't need the hash tables.
 */
#include "settings/translations.h"

#include <QHash>

#include <algorithm>

namespace {

// clang-format off
const TranslationEntry TABLE[] = {
    {"app_description", "Pega enlaces, crea una cola y descarga en el formato que necesites.", "Paste links, build a queue, and download in the format you need."},
    {"percent", "0%", "0%"},
    {"details_button", "Abrir resultado activo", "Open active result"},
    {"log_button", "Abrir registro", "Open log"},
    {"help", "Ayuda", "Help"},
    {"add_links", "Añadir enlace(s)", "Add link(s)"},
    {"url_placeholder", "Pega aquí una URL...", "Paste a URL here..."},
    {"paste", "Pegar", "Paste"},
    {"add", "Añadir", "Add"},
    {"clear", "Limpiar", "Clear"},
    {"failed", "Ver fallidos", "Failed links"},
    {"clear_queue", "Vaciar enlaces", "Clear links"},
    {"queue_title", "Enlaces preparados", "Prepared links"},
    {"queue_empty", "No hay enlaces añadidos. Si solo vas a descargar uno, también aparecerá aquí como enlace preparado.", "No links added. If you only download one, it will also appear here as a prepared link."},
    {"active_result", "Resultado activo", "Active result"},
    {"active_result_empty", "Aquí aparecerá el detalle del enlace activo durante el análisis o la descarga.", "The active link details will appear here during analysis or download."},
    {"quick_action", "Acción rápida", "Quick action"},
    {"folder", "Carpeta", "Folder"},
    {"open", "Abrir", "Open"},
    {"format", "Formato", "Format"},
    {"quality", "Calidad", "Quality"},
    {"access", "Acceso", "Access"},
    {"log", "Registro", "Log"},
    {"spanish", "Español", "Español"},
    {"english", "English", "English"},
    {"choose_download_folder", "Elegir carpeta de descarga", "Choose download folder"},
    {"initial_status", "Añade un enlace para descargar, o varios si quieres crear una lista.", "Add one link to download, or several links to build a list."},
    {"add_link_action", "Añadir enlace", "Add link"},
    {"download_link", "Descargar enlace", "Download link"},
    {"download_links", "Descargar {n} enlaces", "Download {n} links"},
    {"downloading", "Descargando...", "Downloading..."},
    {"downloaded", "Descargado", "Downloaded"},
    {"retry", "Reintentar", "Retry"},
    {"choose_entries", "Elegir…", "Choose…"},
    {"add_whole_list", "Añadir toda la lista…", "Add the whole list…"},
    {"list_one_video", "1 vídeo", "1 video"},
    {"list_videos", "{n} vídeos", "{n} videos"},
    {"choose_from_list_first", "Elige antes los vídeos de la lista", "Choose the videos of the list first"},
    {"whole_list_failed", "No se pudo leer la lista de este enlace", "The list of this link could not be read"},
    {"reading_whole_list", "Leyendo la lista...", "Reading the list..."},
    {"list_choice_title", "Elegir vídeos", "Choose videos"},
    {"list_select_all", "Seleccionar todos", "Select all"},
    {"list_select_none", "No seleccionar ninguno", "Select none"},
    {"list_cancel", "Cancelar", "Cancel"},
    {"list_filter", "Filtrar por título", "Filter by title"},
    {"list_add_one", "Añadir 1 enlace", "Add 1 link"},
    {"list_add_many", "Añadir {n} enlaces", "Add {n} links"},
    {"list_column_title", "Título", "Title"},
    {"list_column_duration", "Duración", "Duration"},
    {"list_entries_added_log", "De la lista «{title}» se han añadido {n} enlaces", "{n} links added from the list \"{title}\""},
    {"stop_action", "Detener", "Stop"},
    {"ready_one", "1 enlace listo. Pulsa para descargar.", "1 link ready. Press to download."},
    {"ready_many", "{n} enlaces listos. Se descargarán de uno en uno.", "{n} links ready. They will download one by one."},
    {"downloading_status", "Descargando de forma secuencial.", "Downloading sequentially."},
    {"downloaded_status", "Descarga completada. Pulsa para abrir la carpeta o pega otro enlace.", "Download complete. Press to open the folder or paste another link."},
    {"error_status", "Hay enlaces pendientes o con error.", "There are pending or failed links."},
    {"idle_status", "Añade un enlace para descargar, o varios si quieres crear una lista.", "Add one link to download, or several links to build a list."},
    {"no_links", "Sin enlaces", "No links"},
    {"queue_zero", "0 enlaces preparados", "0 links ready"},
    {"invalid_url", "URL no válida", "Invalid URL"},
    {"duplicate_url", "Ese enlace ya está en cola", "That link is already queued"},
    {"queue_full", "La cola está llena ({n} enlaces): descarga o quita algunos antes de añadir más", "The queue is full ({n} links): download or remove some before adding more"},
    {"url_cleared", "Campo URL limpiado", "URL field cleared"},
    {"one_link_prepared", "1 enlace preparado", "1 link ready"},
    {"links_prepared", "{n} enlaces preparados", "{n} links ready"},
    {"default_quality", "Por defecto", "Default"},
    {"thumbnail_format", "Miniatura", "Thumbnail"},
    {"status_pending", "Pendiente", "Pending"},
    {"status_analyzing", "Analizando", "Analyzing"},
    {"status_downloading", "Descargando", "Downloading"},
    {"status_completed", "Completado", "Completed"},
    {"status_error", "Error", "Error"},
    {"retry_marked", "Enlace marcado para reintentar", "Link marked for retry"},
    {"no_failed_links", "No hay enlaces fallidos actualmente.", "There are no failed links right now."},
    {"failed_links_title", "ENLACES FALLIDOS", "FAILED LINKS"},
    {"failed_links_hint", "Puedes reintentarlos desde la lista con el botón naranja \"Reintentar\", o eliminarlos con la X roja.", "You can retry them from the list with the orange Retry button, or remove them with the red X."},
    {"download_complete_small", "Descarga completada", "Download complete"},
    {"failed_links_small", "Hay enlaces fallidos. Pulsa Ver fallidos o Reintentar.", "There are failed links. Press Failed links or Retry."},
    {"no_queue_links", "No hay enlaces en cola", "There are no queued links"},
    {"download_count", "Descargando 0/{total}", "Downloading 0/{total}"},
    {"downloaded_count", "Descargado {done}/{total}", "Downloaded {done}/{total}"},
    {"warning_prefix", "Aviso", "Warning"},
    {"error_prefix", "Error", "Error"},
    {"link_added_log", "Enlace añadido: {url}", "Link added: {url}"},
    {"link_removed_log", "Enlace eliminado: {url}", "Link removed: {url}"},
    {"stop_requested_log", "Deteniendo la descarga...", "Stopping the download..."},
    {"run_stopped_small", "Descarga detenida", "Download stopped"},
    {"queue_restored_log", "Cola recuperada: {n} enlace(s)", "Queue restored: {n} link(s)"},
    {"interrupted_link_error", "Quillmere se cerró de forma inesperada mientras trabajaba en este enlace. Pulsa Reintentar para intentarlo de nuevo.", "Quillmere closed unexpectedly while working on this link. Press Retry to try it again."},
    {"unfinished_file_removed_log", "Se eliminó un archivo que la última sesión dejó a medio escribir: {path}", "Removed a file the last session left half written: {path}"},
    {"interrupted_links_log", "La última sesión terminó de forma inesperada con {n} enlace(s) en curso: quedan como fallidos y no se vuelven a iniciar solos.", "The last session ended unexpectedly with {n} link(s) in progress: they are marked failed and are not started again by themselves."},
    {"queue_file_bad_log", "No se pudo leer la cola guardada; se conserva como {path}", "The saved queue could not be read; it was kept as {path}"},
    {"queue_save_error_log", "No se pudo guardar la cola: {error}", "Could not save the queue: {error}"},
    {"quality_changed_log", "Formato/calidad del enlace {index}: {quality}", "Link {index} format/quality: {quality}"},
    {"download_folder_log", "Carpeta de descarga: {folder}", "Download folder: {folder}"},
    {"qualities_error_log", "No se pudieron leer calidades del enlace {index}: {error}", "Could not read qualities for link {index}: {error}"},
    {"processing_log", "Procesando {current}/{total}: {url}", "Processing {current}/{total}: {url}"},
    {"jpeg_saved_log", "JPEG guardado: {path}", "JPEG saved: {path}"},
    {"run_stopped_log", "Descarga detenida. El enlace {index} vuelve a estar pendiente.", "Download stopped. Link {index} is pending again."},
    {"run_stopped_between_log", "Descarga detenida.", "Download stopped."},
    {"engine_lines_skipped_log", "({count} líneas más del motor no se muestran)", "({count} more engine lines not shown)"},
    {"download_completed_access_log", "Descarga completada usando {access}.", "Download completed using {access}."},
    {"no_cookies", "sin cookies", "no cookies"},
    {"cookies_from", "cookies de {browser}", "{browser} cookies"},
    {"analyzing_using_log", "Analizando usando {access}...", "Analyzing using {access}..."},
    {"downloading_using_log", "Descargando usando {access}...", "Downloading using {access}..."},
    {"failed_with_log", "Falló con {access}: {error}", "Failed with {access}: {error}"},
    {"known_info_failed_log", "Los datos ya leídos del enlace no sirvieron ({error}); se vuelve a leer la página.", "The link's details read earlier did not work ({error}); reading the page again."},
    {"no_thumbnail", "No se ha encontrado miniatura o imagen principal descargable.", "No downloadable thumbnail or main image was found."},
    {"downloading_jpeg_log", "Descargando JPEG: {url}", "Downloading JPEG: {url}"},
    {"active_link_header", "ENLACE ACTIVO {index}/{total}", "ACTIVE LINK {index}/{total}"},
    {"selected_format", "Formato elegido", "Selected format"},
    {"selected_quality", "Calidad elegida", "Selected quality"},
    {"used_access", "Acceso usado", "Access used"},
    {"title_label", "Título", "Title"},
    {"author_label", "Autor/canal", "Author/channel"},
    {"duration_label", "Duración", "Duration"},
    {"extractor_label", "Extractor", "Extractor"},
    {"suggested_ext", "Extensión sugerida", "Suggested extension"},
    {"suggested_resolution", "Resolución sugerida", "Suggested resolution"},
    {"download_folder", "Carpeta de descarga", "Download folder"},
    {"untitled", "Sin título", "Untitled"},
    {"not_available", "No disponible", "Not available"},
    {"mode_jpeg_info", "Modo JPEG: se descargará la miniatura o imagen principal disponible.", "JPEG mode: the available thumbnail or main image will be downloaded."},
    {"mode_mp3_info", "Modo MP3: se descargará el mejor audio y se convertirá con FFmpeg.", "MP3 mode: the best audio will be downloaded and converted with FFmpeg."},
    {"detected_formats", "Formatos detectados: {n}", "Detected formats: {n}"},
    {"ffmpeg_warning", "AVISO: FFmpeg no está disponible. MP3 y algunas fusiones MP4 pueden fallar.", "WARNING: FFmpeg is not available. MP3 and some MP4 merges may fail."},
    {"style_busy", "No cambies el estilo mientras hay una descarga activa. Espera a que termine y vuelve a intentarlo.", "Do not change the style while a download is active. Wait until it finishes and try again."},
    {"dialog_detail", "Detalle", "Details"},
    {"dialog_notice", "Aviso", "Notice"},
    {"close", "Cerrar", "Close"},
    {"select_all", "Seleccionar todo", "Select all"},
    {"add_to_queue", "Añadir a cola", "Add to queue"},
    {"no_info_available", "No hay información disponible todavía.", "No information available yet."},
    {"help_text", "FUNCIONES PRINCIPALES\n\n1. Añadir enlace(s)\nPega una URL en el campo superior. Puedes usar Ctrl+V, el botón Pegar o clic derecho > Pegar.\n\n2. Un enlace o varios\nSi añades un solo enlace, el botón principal mostrará \"Descargar enlace\". Si añades varios, mostrará \"Descargar X enlaces\".\n\n3. Lista secuencial\nLos enlaces se descargan de uno en uno. Es más estable y evita errores 403, bloqueos, saturación de red o problemas de sesión.\n\n4. Borrar enlaces\nCada enlace tiene una X roja para eliminarlo antes de descargar.\n\n5. Formato\nMP4 descarga vídeo. MP3 descarga audio y lo convierte a MP3 con FFmpeg. JPEG descarga miniatura/imagen principal si está disponible.\n\n6. Calidad por defecto\nBest descarga la mejor calidad disponible. También puedes limitar a 1080p, 720p o 480p.\n\n7. Calidad por enlace\nCada enlace tiene un desplegable antes de la X. Si lo dejas en \"Por defecto\", usa la calidad global. Si eliges otra, ese enlace usa su propia calidad.\n\n8. Resultado activo y registro\nSe abren en ventanas independientes para no deformar la interfaz ni quedar ocultos.\n\n9. Enlaces fallidos\nSi un enlace falla, se marca en rojo en la lista. Puedes pulsar \"Ver fallidos\", reintentarlo con el botón naranja o borrarlo con la X roja.\n\n10. FFmpeg\nEn la versión final debe ir integrado. Si falta, MP3 y algunas fusiones MP4 pueden fallar.\n\n11. Uso responsable\nLa app no evita DRM, paywalls, cifrados ni restricciones privadas. Úsala solo con contenido propio, público o autorizado.", "MAIN FEATURES\n\n1. Add link(s)\nPaste a URL in the top field. You can use Ctrl+V, the Paste button, or right click > Paste.\n\n2. One link or several\nIf you add one link, the main button shows \"Download link\". If you add several, it shows \"Download X links\".\n\n3. Sequential queue\nLinks download one by one. This is more stable and helps avoid 403 errors, blocks, network saturation, or session issues.\n\n4. Remove links\nEach link has a red X to remove it before downloading.\n\n5. Format\nMP4 downloads video. MP3 downloads audio and converts it to MP3 with FFmpeg. JPEG downloads the thumbnail/main image when available.\n\n6. Default quality\nBest downloads the best available quality. You can also limit to 1080p, 720p, or 480p.\n\n7. Per-link quality\nEach link has a dropdown before the X. If you leave it as \"Default\", it uses the global quality. If you choose another option, that link uses its own quality.\n\n8. Active result and log\nThey open in separate windows so the main interface does not deform or hide content.\n\n9. Failed links\nIf a link fails, it is marked red in the list. You can press \"Failed links\", retry it with the orange button, or remove it with the red X.\n\n10. FFmpeg\nIt should be integrated in the final version. If it is missing, MP3 and some MP4 merges may fail.\n\n11. Responsible use\nThe app does not bypass DRM, paywalls, encryption, or private restrictions. Use it only with your own, public, or authorized content."},
    {"engine_missing", "No se pudo importar yt-dlp.\n\nConsíguelo en Ayuda → Actualizar motor: la aplicación lo descarga y comprueba su firma.", "Could not import yt-dlp.\n\nGet it from Help → Update engine: the application downloads it and checks its signature."},
    {"config_unusable_log", "No se pudo usar el archivo de configuración {path} ({error}); se usan los valores predeterminados.", "The settings file {path} could not be used ({error}); the defaults are in use."},
    {"config_set_aside_log", "Se ha guardado una copia del archivo de configuración que no se podía usar en {path}.", "A copy of the settings file that could not be used was kept as {path}."},
    {"config_save_failed_log", "Error al guardar la configuración: {error}", "Error saving the settings: {error}"},
    {"config_save_failed_small", "No se pudo guardar la configuración", "The settings could not be saved"},
    {"thumbnail_too_large", "La miniatura supera los 50 MB.", "The thumbnail is larger than 50 MB."},
    {"thumbnail_not_picture", "La miniatura descargada no es una imagen utilizable: {error}", "The downloaded thumbnail is not a usable picture: {error}"},
    {"engine_line", "Motor: yt-dlp {version} ({path})", "Engine: yt-dlp {version} ({path})"},
    {"engine_line_unknown", "Motor: yt-dlp, versión desconocida ({path}): {error}", "Engine: yt-dlp, version unknown ({path}): {error}"},
    {"engine_line_missing", "Motor: no se encontró yt-dlp.", "Engine: yt-dlp was not found."},
    {"engine_line_checking", "Motor: comprobando la versión...", "Engine: checking its version..."},
    {"engine_stale", "Este motor tiene más de 90 días y los sitios cambian a menudo: actualízalo con \"Actualizar motor\" en Ayuda.", "This engine is more than 90 days old and sites change often: update it with \"Update engine\" in Help."},
    {"engine_update_available", "Hay un motor más nuevo: yt-dlp {version}. Actualízalo desde Ayuda.", "A newer engine is available: yt-dlp {version}. Update it from Help."},
    {"engine_update_button", "Actualizar motor", "Update engine"},
    {"mp3_without_ffmpeg", "{n} enlace(s) se descargarán como MP3, y para hacer un MP3 hace falta FFmpeg, que no se ha encontrado: esos enlaces fallarían.\n\nInstala FFmpeg, o elige otro formato para ellos.", "{n} link(s) are set to MP3, and making an MP3 needs FFmpeg, which was not found: those links would fail.\n\nInstall FFmpeg, or choose another format for them."},
    {"download_anyway", "Descargar de todos modos", "Download anyway"},
    {"hint_windows_ffmpeg_missing", "Falta FFmpeg. Consíguelo con el botón de Ver fallidos o desde Ayuda, y reintenta.", "FFmpeg is missing. Get it with the button in Failed links or from Help, then retry."},
    {"hint_windows_js_runtime", "El sitio necesita un intérprete de JavaScript. Consigue Deno con el botón de Ver fallidos o desde Ayuda, y reintenta.", "The site needs a JavaScript runtime. Get Deno with the button in Failed links or from Help, then retry."},
    {"tool_engine_name", "motor", "engine"},
    {"tools_offer", "Consigue las herramientas de descarga ({tools}: unos {mb} MB)", "Get the download tools ({tools}: about {mb} MB)"},
    {"tools_offer_text", "Para descargar hacen falta: {tools}. La aplicación los descarga de sus sitios oficiales y comprueba cada uno antes de usarlo (el motor, por su firma; FFmpeg y Deno, por la huella que la aplicación lleva consigo), y los guarda solo para tu usuario.\n\nTambién puedes hacerlo más tarde desde Ayuda.", "Downloading needs: {tools}. The application downloads them from their official sites and checks each one before it uses it (the engine by its signature; FFmpeg and Deno by the fingerprint the application carries), and keeps them for your user alone.\n\nYou can also do this later from Help."},
    {"engine_update_stopped", "Actualización del motor cancelada; no se ha cambiado nada.", "Engine update cancelled; nothing was changed."},
    {"tools_refused_busy", "Espera a que terminen las descargas y la actualización del motor para conseguir herramientas.", "Wait until the downloads and the engine's update finish to get tools."},
    {"tools_get_button", "Conseguir", "Get them"},
    {"tools_retry_button", "Reintentar", "Try again"},
    {"tools_cancel_button", "Cancelar", "Cancel"},
    {"tools_get_missing_button", "Conseguir las que faltan", "Get the missing tools"},
    {"tools_repair_button", "Reparar o actualizar herramientas", "Repair or update tools"},
    {"tools_get_ffmpeg_button", "Conseguir FFmpeg", "Get FFmpeg"},
    {"tool_origin_managed", "descargado por Quillmere, versión {version}", "fetched by Quillmere, version {version}"},
    {"tool_origin_bundled", "incluido con la aplicación", "bundled with the application"},
    {"tool_origin_system", "del sistema", "from the system"},
    {"tool_found_line", "{tool}: {origin} ({path})", "{tool}: {origin} ({path})"},
    {"tool_ffmpeg_missing", "FFmpeg: no encontrado. Sin él no se puede hacer un MP3 ni unir vídeo y audio separados.", "FFmpeg: not found. Without it no MP3 can be made and separate video and audio cannot be merged."},
    {"tool_js_missing", "Intérprete de JavaScript: no encontrado. El mayor sitio de vídeo lo necesita; consigue Deno con el botón de abajo.", "JavaScript runtime: none found. The biggest video site needs one; get Deno with the button below."},
    {"tool_js_missing_system", "Intérprete de JavaScript: no encontrado. El mayor sitio de vídeo lo necesita para funcionar del todo. Añade uno que el motor acepte: Deno 2 o más nuevo (en el PATH o en la carpeta bin de la aplicación), Node.js 20 o más nuevo, Bun o QuickJS (qjs).", "JavaScript runtime: none found. The biggest video site needs one for full support. Add one the engine accepts: Deno 2 or newer (on PATH or in the application's bin folder), Node.js 20 or newer, Bun or QuickJS (qjs)."},
    {"tool_node_version_note", "El motor solo usa Node.js 20 o más nuevo.", "The engine only uses Node.js 20 or newer."},
    {"engine_update_refused_busy", "Espera a que terminen las descargas para actualizar el motor.", "Wait until the downloads finish to update the engine."},
    {"engine_update_in_progress", "El motor se está actualizando; las descargas empezarán cuando termine.", "The engine is being updated; downloads can start once it finishes."},
    {"engine_update_checking", "Leyendo la última versión del motor...", "Reading the engine's latest release..."},
    {"engine_update_downloading", "Descargando {name} ({version})...", "Downloading {name} ({version})..."},
    {"engine_update_verifying", "Comprobando la firma y la suma de control...", "Checking the signature and the checksum..."},
    {"engine_update_installing", "Probando e instalando el motor nuevo...", "Trying and installing the new engine..."},
    {"engine_update_installed", "Motor actualizado: yt-dlp {version} ({path}).", "Engine updated: yt-dlp {version} ({path})."},
    {"engine_update_current", "El motor ya está al día (yt-dlp {version}).", "The engine is already up to date (yt-dlp {version})."},
    {"engine_update_record_failed", "No se pudo leer la última versión del motor: {error}", "Could not read the engine's latest release: {error}"},
    {"engine_update_no_asset", "La versión {version} no trae un motor para este sistema ({name}); no se ha cambiado nada.", "Release {version} has no engine for this system ({name}); nothing was changed."},
    {"engine_update_no_sums", "La versión {version} no trae su lista de sumas firmada (SHA2-256SUMS y SHA2-256SUMS.sig); no se ha cambiado nada.", "Release {version} has no signed checksum list (SHA2-256SUMS and SHA2-256SUMS.sig); nothing was changed."},
    {"engine_update_download_failed", "No se pudo descargar {name}: {error}. No se ha cambiado nada.", "Could not download {name}: {error}. Nothing was changed."},
    {"engine_update_too_large", "{name} supera los 300 MB; no se ha cambiado nada.", "{name} is larger than 300 MB; nothing was changed."},
    {"engine_update_bad_signature", "La firma de la lista de sumas no es válida para la clave del motor; no se ha cambiado nada.", "The checksum list's signature is not valid for the engine's release key; nothing was changed."},
    {"engine_update_bad_key", "No se pudo leer la clave de confianza del motor; no se ha cambiado nada.", "The engine's trusted release key could not be read; nothing was changed."},
    {"engine_update_no_gpgv", "Falta gpgv, así que no se puede comprobar la firma del motor; no se ha cambiado nada.", "gpgv is missing, so the engine's signature cannot be checked; nothing was changed."},
    {"engine_update_no_sum_line", "La lista de sumas firmada no tiene línea para {name}; no se ha cambiado nada.", "The signed checksum list has no line for {name}; nothing was changed."},
    {"engine_update_hash_mismatch", "{name} descargado no coincide con su suma firmada; no se ha cambiado nada.", "The downloaded {name} does not match its signed checksum; nothing was changed."},
    {"engine_update_unpack_failed", "No se pudo desempaquetar {name}: {error}. No se ha cambiado nada.", "Could not unpack {name}: {error}. Nothing was changed."},
    {"engine_update_not_runnable", "El motor descargado no funciona (--version: {error}); no se ha cambiado nada.", "The downloaded engine does not run (--version: {error}); nothing was changed."},
    {"engine_update_install_failed", "No se pudo instalar el motor en {path}: {error}. No se ha cambiado nada.", "Could not install the engine in {path}: {error}. Nothing was changed."},
    {"engine_update_version_mismatch", "El motor descargado dice ser yt-dlp {found}, no la versión {version} que anuncia su publicación; no se ha cambiado nada.", "The downloaded engine says it is yt-dlp {found}, not the {version} its release names; nothing was changed."},
    {"engine_update_not_newer", "El motor descargado (yt-dlp {found}) no es más nuevo que el que está en uso ({current}); no se ha cambiado nada.", "The downloaded engine (yt-dlp {found}) is not newer than the one in use ({current}); nothing was changed."},
    {"engine_update_waiting", "Otra actualización del motor está en curso; esperando a que termine...", "Another update of the engine is under way; waiting for it to finish..."},
    {"engine_update_busy", "Otra actualización del motor sigue en curso; no se ha cambiado nada.", "Another update of the engine is still under way; nothing was changed."},
    {"engine_update_key_from_env", "Se confía en la clave de publicación del motor de {path} (huella {fingerprint}).", "Trusting the engine release key from {path} (fingerprint {fingerprint})."},
    {"tool_install_waiting", "Otra actualización o instalación está en curso en la carpeta del motor; esperando a que termine...", "Another update or install is under way in the engine's folder; waiting for it to finish..."},
    {"tool_install_busy", "Otra actualización o instalación sigue en curso en la carpeta del motor; {name} no se ha instalado.", "Another update or install is still under way in the engine's folder; {name} was not installed."},
    {"tool_install_downloading", "Descargando {name} {version}...", "Downloading {name} {version}..."},
    {"tool_install_downloading_size", "Descargando {name} {version} (unos {total} MB)...", "Downloading {name} {version} (about {total} MB)..."},
    {"tool_install_unpacking", "Desempaquetando e instalando {name}...", "Unpacking and installing {name}..."},
    {"tool_install_done", "{name} {version} instalado en {path}.", "{name} {version} installed in {path}."},
    {"tool_install_stopped", "Instalación de {name} cancelada; no se ha cambiado nada.", "Install of {name} cancelled; nothing was changed."},
    {"tool_install_bad_pin", "La entrada de {name} en la lista de herramientas no es válida ({error}); no se ha cambiado nada.", "The tool list's entry for {name} is not valid ({error}); nothing was changed."},
    {"tool_install_download_failed", "No se pudo descargar {name}: {error}. No se ha cambiado nada.", "Could not download {name}: {error}. Nothing was changed."},
    {"tool_install_too_large", "El archivo comprimido de {name} supera los {total} MB; no se ha cambiado nada.", "The {name} archive is larger than {total} MB; nothing was changed."},
    {"tool_install_hash_mismatch", "El archivo comprimido descargado de {name} {version} no coincide con su suma SHA-256 fijada; no se ha instalado y no se ha cambiado nada.", "The downloaded {name} {version} archive does not match its pinned SHA-256 checksum; it was not installed and nothing was changed."},
    {"tool_install_unpack_failed", "No se pudo desempaquetar {name}: {error}. No se ha cambiado nada.", "Could not unpack {name}: {error}. Nothing was changed."},
    {"tool_install_missing_file", "El archivo comprimido de {name} no contiene {path}; no se ha cambiado nada.", "The {name} archive does not hold {path}; nothing was changed."},
    {"tool_install_failed", "No se pudo instalar {name} en {path}: {error}. No se ha cambiado nada.", "Could not install {name} in {path}: {error}. Nothing was changed."},
    {"tools_list_from_env", "Lista de herramientas tomada de {path} (no la del programa).", "Tool list taken from {path} (not the program's own)."},
    {"tools_list_unusable", "La lista de herramientas de {path} no se puede usar: {error}. No se instalará ninguna herramienta.", "The tool list in {path} cannot be used: {error}. No tool will be installed."},
    {"engine_passed_over", "No se usa {path}: otros usuarios pueden cambiar {writable}. Quita ese permiso (chmod go-w) o actualiza el motor.", "Not using {path}: other users can change {writable}. Remove that permission (chmod go-w) or update the engine."},
    {"paste_one_added", "1 enlace añadido", "1 link added"},
    {"paste_many_added", "{n} enlaces añadidos", "{n} links added"},
    {"paste_one_duplicate", "1 ya en cola", "1 already queued"},
    {"paste_many_duplicates", "{n} ya en cola", "{n} already queued"},
    {"paste_one_refused", "1 no es un enlace", "1 not a link"},
    {"paste_many_refused", "{n} no son enlaces", "{n} not links"},
    {"run_one_downloaded", "1 enlace descargado", "1 link downloaded"},
    {"run_many_downloaded", "{n} enlaces descargados", "{n} links downloaded"},
    {"run_one_failed", "1 fallido", "1 failed"},
    {"run_many_failed", "{n} fallidos", "{n} failed"},
    {"clipboard_watch", "Vigilar el portapapeles en busca de enlaces", "Watch the clipboard for links"},
};
// clang-format on

struct Lookup {
    // Spanish texts by key. This table serves every language other than "en" and is also the
    // fallback for a key that the English table lacks. Hash order is unspecified, so code that
    // needs the rows in their written order has to go through TRANSLATIONS instead.
    QHash<QString, QString> es;
    // English texts by key. It is filled in the same loop as the Spanish table and from the same
    // rows, so the two hold the same set of keys.
    QHash<QString, QString> en;
};

// Gives the two tables, building them on the first call. Keeping them inside a function instead of
// at namespace scope means that nothing is converted until a text is asked for, and that an
// initializer in another source file can already call translate without depending on the order in
// which files are initialized.
const Lookup& lookup() {
    // A local static is initialized once, even when several threads arrive here together: one runs
    // the lambda and the others wait for it. After that the tables are const and only read, so
    // lookups take no lock. Code that changed them later would need one.
    static const Lookup tables = [] {
        Lookup l;
        // One row feeds both tables: {"paste", "Pegar", "Paste"} becomes es["paste"] = "Pegar" and
        // en["paste"] = "Paste". A new text therefore needs just a new row, with no second list to
        // keep in step.
        for (const auto& entry : TABLE) {
            // The key is converted once and shared by both tables, since copying a QString only
            // shares its data. Doing the conversion here means that a lookup can hash the caller's
            // QString directly instead of converting and comparing row by row.
            const QString key = QString::fromUtf8(entry.key);
            // The literals hold accented letters as UTF-8, so they must be decoded as UTF-8: read
            // as Latin-1, the "ñ" of "Añadir" would turn into two wrong characters. insert
            // replaces an earlier value under the same key, so if a key were repeated in the
            // table, its last row would win without any warning.
            l.es.insert(key, QString::fromUtf8(entry.es));
            // An empty English text would be stored like any other and shown as empty. The
            // fallback in translate works on missing keys, not on empty texts, so both columns of
            // a row have to be filled in.
            l.en.insert(key, QString::fromUtf8(entry.en));
        }
        // The lambda is called on the spot by the parentheses after its body, and its result
        // becomes the static object. Building a plain local first lets the static itself be const.
        return l;
    }();
    // The reference points to static storage, so it stays valid after the call and translate can
    // hold on to it without copying a table.
    return tables;
}

} // namespace

// A view of the table itself, not a copy: the rows come in their written order, and a repeated key
// would show up twice here although the hash tables keep one value for it. The length is taken
// from the array at compile time, so adding or removing a row needs no count to be changed. The
// texts are as written in the source, with their placeholders unfilled.
std::span<const TranslationEntry> TRANSLATIONS() { return {TABLE, std::size(TABLE)}; }

// Looks up `key` for `language` and fills its placeholders from `args`. With "en",
// "download_links" and n = "3", the text "Download {n} links" becomes "Download 3 links".
// Arguments are found by name, not by position, which lets the two languages order them
// differently: "list_entries_added_log" has {title} before {n} in Spanish and after it in English.
// Both texts of a row must therefore use the same names. There is no plural rule either: the
// caller chooses between keys such as "ready_one" and "ready_many".
QString translate(const QString& language, const QString& key, const TextArgs& args) {
    const Lookup& tables = lookup();
    // The comparison is exact and case-sensitive. "en" gives English, while "es", an empty string,
    // "EN" or "en_US" all give Spanish, so a language code has to be reduced to its short
    // lower-case form before it gets here. The table is taken by reference; nothing is copied.
    const QHash<QString, QString>& table = language == u"en" ? tables.en : tables.es;
    // The fallback runs from the chosen language to Spanish and then to the key itself, so an
    // unknown key such as "no_such_key" shows up as "no_such_key" instead of as a blank. Since
    // both tables are filled from the same rows, a key missing in one is missing in the other, and
    // in effect the last step is the one that applies. A key returned this way goes through the
    // filling below like any other text.
    QString text = table.value(key, tables.es.value(key, key));
    // Only a shortcut: with no arguments the loop below would match no name and copy the text
    // unchanged. Most texts have no placeholders, and for them this avoids building a second
    // string.
    if (args.empty()) {
        // Placeholders are still in the text here. "Download {n} links" asked for without
        // arguments comes back with its {n}, which is also how a caller can get the unfilled
        // pattern.
        return text;
    }
    // Replace each placeholder in one left-to-right pass, so a value that itself holds
    // "{name}" is never filled again.
    QString out;
    // Room for the pattern plus 32 characters, so that short values usually fit without growing
    // the string: "Download {n} links" has 18 characters and reserves 50. It is a hint and not a
    // limit; a long path or error message makes the string grow as it is appended.
    out.reserve(text.size() + 32);
    // Position in `text`, the pattern, and never in `out`. The two drift apart as soon as a value
    // is longer or shorter than its placeholder, so neither can be worked out from the other.
    qsizetype i = 0;
    // Each turn moves forward, either by one character or past a whole placeholder, so the loop
    // ends for any input. In "Download {n} links" the first nine characters are copied one by one,
    // the brace at 9 is handled in a single step that goes on at 12, and the remaining six are
    // copied again.
    while (i < text.size()) {
        // `text` may still share its data with the table entry. at() only reads, whereas the
        // non-const operator[] would first make the string detach into a copy of its own.
        if (text.at(i) == u'{') {
            // The search starts after the opening brace and takes the nearest closing one, so in
            // "{current}/{total}" the first name ends at "current". It gives -1 when no closing
            // brace follows, including when the opening brace is the last character.
            const qsizetype close = text.indexOf(u'}', i + 1);
            // False only when the search gave -1, because a brace that was found lies at i + 1 or
            // later. The test relies on qsizetype being signed: in an unsigned type -1 would be a
            // huge number and pass.
            if (close > i) {
                // The text between the braces, without them. In "Downloading 0/{total}" the braces
                // are at 14 and 20, so this takes 5 characters from 15: "total". Nothing is
                // trimmed, so "{ total }" would give a name with spaces and match no argument
                // called "total". An empty pair "{}" gives an empty name.
                const QString name = text.mid(i + 1, close - i - 1);
                // A linear search from the front, which is enough for a handful of arguments.
                // Names are compared exactly, upper and lower case included. When two arguments
                // have the same name the first one is used, and an argument whose name isn't in
                // the text is simply ignored.
                const auto it = std::find_if(args.begin(), args.end(),
                                             [&](const TextArg& a) { return a.name == name; });
                // An unknown name isn't an error and isn't replaced by nothing: control falls
                // through to the plain copy below and the placeholder stays readable. With only
                // {version} given as "7", "Engine: yt-dlp {version} ({path})" becomes "Engine:
                // yt-dlp 7 ({path})", which makes a forgotten argument easy to see.
                if (it != args.end()) {
                    // The value goes in exactly as given, with no escaping or number formatting,
                    // so the caller does any formatting beforehand. An empty value just removes
                    // the placeholder and leaves the text around it as it was, spaces and brackets
                    // included.
                    out += it->value;
                    // Continues after the closing brace. Stopping at the brace itself would copy
                    // it as ordinary text and give "Download 3} links".
                    i = close + 1;
                    // The plain copy below must be skipped, for two reasons. When one placeholder
                    // directly follows another, as in "{a}{b}", it would copy the second opening
                    // brace without looking at it and so miss that placeholder. When the
                    // placeholder ends the text, as in "Downloading 0/{total}", i is now 21, the
                    // length of the text, and reading that position would be out of range.
                    continue;
                }
            }
        }
        // Reached by ordinary characters, by a closing brace on its own, and by an opening brace
        // that has no partner or no matching argument. Just that one character is copied, not the
        // whole would-be placeholder, so a real one inside it is still found: "{a{n}" with n = "3"
        // first tries the name "a{n", copies the brace and the "a", and then fills {n}, giving
        // "{a3". Characters outside the basic plane are two units in a QString and are copied one
        // after the other, so they stay whole.
        out += text.at(i);
        ++i;
    }
    // There is no sign of failure in the result: an unknown key or an unfilled placeholder can
    // only be noticed in the text itself.
    return out;
}
