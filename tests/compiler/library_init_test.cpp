// Every compiler test runs with the library modules initialised, as tavcmp
// runs them at start-up, whether it uses a fixture or not: ctest runs each
// test in a process of its own.
#include <gtest/gtest.h>

#include "lib/ctype.h"
#include "lib/fmt.h"
#include "lib/str.h"
#include "lib/stream.h"

namespace {

struct LibraryModules : ::testing::Environment {
    void SetUp() override {
        ctype_init();
        str_init();
        stream_module_init();
        print_init();
    }
};

const ::testing::Environment *const g_modules = ::testing::AddGlobalTestEnvironment(new LibraryModules);

}  // namespace
