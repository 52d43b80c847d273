// Program entry of a linker; the output format is chosen at link time.
#include "driver.h"

int main(int argc, char** argv) { return krel::link::link_main(argc, argv); }
