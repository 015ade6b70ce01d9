// dtexact PATH: writes the detail map editor's default highlight colour table, the eight
// highlight colours repeated 32 times, as a 256-entry Adobe colour table.
#include <cstdio>
#include <string>

#include "editors/detailmap.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dtexact PATH\n");
        return 1;
    }
    const kel::HighlightTable table = kel::defaultHighlightTable();
    std::string error;
    if (!kel::writeColorTableFile(argv[1], table.data(), int(table.size()), error)) {
        std::fprintf(stderr, "dtexact: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
