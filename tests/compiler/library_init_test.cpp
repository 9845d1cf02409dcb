// Every compiler test runs with the library modules initialised, as tavcmp
// runs them at start-up, whether it uses a fixture or not: ctest runs each
// test in a process of its own.
#include <gtest/gtest.h>

#include "compiler/compiler.h"

namespace {

struct LibraryModules : ::testing::Environment {
    void SetUp() override { lib_init(lib_init_steps(TAVCMP_LIB_MODULES)); }
};

const ::testing::Environment *const g_modules = ::testing::AddGlobalTestEnvironment(new LibraryModules);

}  // namespace
