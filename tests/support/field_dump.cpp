// flowmote-field-dump FILE: reads FILE with the program's own reader and writes what the
// program would hold: a line "U V W components", then the samples as raw 32-bit floats in
// memory order (node (i, j, k) at nodeIndex(i, j, k, U, V) * components). Exit 2 when the
// reader rejects the file. The converter's tests compare these bits with the source values.
#include <cstdio>
#include <string>
#include <vector>

#include "field/GslibReader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flowmote-field-dump FILE\n");
        return 3;
    }
    VectorField field;
    std::vector<std::string> names;
    const std::unique_ptr<float[]> samples = readGslibField(argv[1], field, names);
    if (!samples) {
        return 2;
    }
    std::printf("%d %d %d %d\n", field.U, field.V, field.W, field.components);
    const size_t count =
        static_cast<size_t>(field.U) * field.V * field.W * static_cast<size_t>(field.components);
    std::fwrite(samples.get(), sizeof(float), count, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
