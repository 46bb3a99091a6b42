/*
 * Hands the arguments to run_task, which ends the process itself.
 */
#include "driver/startup.h"

int main(int argc, char** argv) {
    run_task(argc, argv);
}
