#pragma once

#include <ostream>

// `quillmere --update-engine`: the engine update without a window. Progress and the result go to
// `out`; the exit status is 0 when the engine was updated or is already current, 1 otherwise.
int run_update_engine_command(std::ostream& out);
