// Program entry of every assembler; the back end is chosen at link time.
#include "driver.h"

int main(int argc, char** argv) { return krel::as::driver_main(argc, argv, KREL_PROGRAM); }
