// quillmere with the test hooks (start_hooks.h): the same start-up as the shipped program.
#include "start_hooks.h"

#include <iostream>

int main(int argc, char** argv) {
    HookedCommandLine line = take_hook_options(argc, argv);
    if (!line.error.isEmpty()) {
        std::cerr << "quill_hooked_app: unknown hook option or bad value: " << line.error.toStdString()
                  << '\n';
        return 2;
    }
    run_quillmere(static_cast<int>(line.rest.size()) - 1, line.rest.data(), start_hooks(line.options));
}
