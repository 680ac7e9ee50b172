// The test programs' main: GoogleTest's, plus a note of the exit code for
// the Wine runner (tools/wine-run.sh). Under load, Wine's server may kill a
// process that is slow to finish its teardown after its last thread ended;
// the runner then reports the code noted here, written only once every test
// has run, instead of the kill.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string note;
    if (const char* path = std::getenv("KAVRO_EXIT_NOTE")) note = path;
    // Runs of this program started by its own tests note nothing.
    _putenv("KAVRO_EXIT_NOTE=");
    testing::InitGoogleMock(&argc, argv);
    int code = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    if (!note.empty()) {
        if (std::FILE* file = std::fopen(note.c_str(), "w")) {
            std::fprintf(file, "%d\n", code);
            std::fclose(file);
        }
    }
    return code;
}
