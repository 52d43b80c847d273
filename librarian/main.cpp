// Program entry of the library tool.
#include "driver.h"

int main(int argc, char** argv) { return krel::lib::lib_main(argc, argv); }
