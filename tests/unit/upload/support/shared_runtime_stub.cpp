// Linked only while the shell's own runtime is not part of the build.
#include "support/thread_runtime.hpp"

namespace ardenfell::shell {

Runtime& Runtime::shared() {
    static upload::testing::ThreadRuntime runtime;
    return runtime;
}

}  // namespace ardenfell::shell
