#pragma once

#include <ostream>

// `quillmere --close-running`: asks the window holding this user's settings folder to close as its
// own close does (the queue kept, engines ended), without a window of its own, and waits until it
// has gone. The exit status is 0 when no window is left (at once when none was running), 1 when one
// still runs at the limit; why goes to `err`. An installer runs it before replacing the program.
int run_close_running_command(std::ostream& err);
