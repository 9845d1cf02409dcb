// tavcmp on arbitrary source text. Besides what the sanitizers catch, a run
// must end in one of two ways: the image on standard output and exactly
// "size = N" CR LF on the error output, N being the image's length; or one
// "tavcmp: " line, status 1 and nothing on standard output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compiler.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    harness_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char *>(data), size);
    ProgramRun run = run_program(tavcmp_run, "tavcmp", {}, source);
    check_common(run);
    if (run.status == 0) {
        if (run.out.size() > IMAGE_SIZE) finding("an image larger than 16384 bytes", run);
        if (run.err != "size = " + std::to_string(run.out.size()) + "\r\n") {
            finding("success without the size line of the image written", run);
        }
    } else {
        if (!run.out.empty()) finding("output written before an error", run);
        if (run.err.rfind("tavcmp: ", 0) != 0 || run.err.find('\n') != run.err.size() - 1) {
            finding("an error that is not one \"tavcmp: \" line", run);
        }
    }
    return 0;
}
