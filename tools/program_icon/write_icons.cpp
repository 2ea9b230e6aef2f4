// Build tool: the program's icon for the hicolor icon theme, drawn by the same code as the tray's.
// Usage: write_icons <icon name> <output folder> <size>...
// Writes <output folder>/<size>x<size>/apps/<icon name>.png for each size.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/gtk/program_icon.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: write_icons <icon name> <output folder> <size>...\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::filesystem::path out = argv[2];
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "write_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const std::string square = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path file = out / square / "apps" / (name + ".png");
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec || !mizzlet::shell::write_program_icon_png(file, size)) {
            std::fprintf(stderr, "write_icons: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
