// tarvix-manual: reads, prints, searches or checks the manual in DIR (default:
// the current directory).
#include "app/run.h"

int main(int argc, char** argv) { return run(argc, argv); }
