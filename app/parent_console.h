#pragma once

// On Windows the program is a window program and has no console of its own: when started from
// one with its output not redirected, what it prints (help, version, the engine update) goes to
// that console. Elsewhere, and when the output is redirected, nothing changes.
void print_to_parent_console();
