// flowmote-reader-helper: the process that reads one field file for a program (see
// ReaderProcess.h). It is installed beside the programs and started by them only.
#include "isolate/ReaderProcess.h"

int main(int argc, char** argv) {
    return readerHelperMain(argc, argv);
}
