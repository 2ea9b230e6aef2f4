// The main of a test program whose tests need GTK on a display: it fails at once without one.
#include <cstdio>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
