/*
 * Program entry, which passes the arguments unchanged to run_quillmere.
 */
#include "startup.h"

int main(int argc, char** argv) {
    run_quillmere(argc, argv);
}
