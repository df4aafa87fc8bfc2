#pragma once

#include "ui/dialogs/dialogs.h"

#include <optional>
#include <vector>

// Takes the place of the system's presenter for the tests: pop-ups are still shown (without
// blocking), and each one is recorded; the folder chooser can be answered in advance and the
// file manager kept closed. Each of these calls puts the recorder in place.
namespace dialog_recorder {

// Records every pop-up that opens from now on, newest last (or stops recording).
void set_recording(bool on);
const std::vector<dialogs::PopUp>& opened();
void clear_opened();

// When set, the next folder chooser is not shown: the answer is returned (none = cancelled).
void set_next_folder(std::optional<QString> answer);
// When on, opening a folder in the file manager is only recorded.
void set_suppress_open_folder(bool on);

} // namespace dialog_recorder
