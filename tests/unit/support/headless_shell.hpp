// The shell's back end for unit tests, without a toolkit or a display (headless_shell.cpp): a test that links
// it drives the shell core with fake windows. Tasks posted to the main thread wait until the test runs them;
// the main thread is the test's own. There is no screen: a window cannot be made, and a question to the user
// is answered No.
#pragma once

namespace ardenfell::testing {

// Runs the tasks posted to the main thread, and those they post, until none is left.
void run_posted_tasks();

}  // namespace ardenfell::testing
