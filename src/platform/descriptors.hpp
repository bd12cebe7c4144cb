// The process's descriptors: the standard streams at start, and close-on-exec for everything else, so that no
// child (the web view's helper processes, an installer) inherits a socket or a file of this program.
#pragma once

#include <cstddef>

namespace ardenfell::platform {

// Run first thing in main, before any line is written and before any thread exists. Ignores SIGPIPE, so a
// write to a pipe whose reader has gone fails with EPIPE instead of ending the process; and opens /dev/null
// on each of descriptors 0, 1 and 2 that is closed, so that no socket or file opened later takes a standard
// stream's number and receives the program's output. False when /dev/null cannot be opened.
bool prepare_standard_streams();

// Marks every open descriptor from `first` on close-on-exec. For descriptors that libraries opened without
// the flag while the program was set up (and any the parent left open), called while no other thread and no
// child exists yet.
void set_close_on_exec_from(int first);

// socket(2) with close-on-exec; -1 and errno on failure.
int open_socket(int family, int type, int protocol);

// One connection taken from a listening socket, non-blocking and close-on-exec.
struct Accepted {
    enum class Outcome {
        Connection,      // `fd` is the new connection
        NothingPending,  // wait until the listening socket is readable again
        Lost,            // that connection failed before it was taken; the next one may be fine
        OutOfResources,  // no descriptor, buffer or memory to take it (EMFILE, ENFILE, ENOBUFS, ENOMEM, ...)
    };
    Outcome outcome = Outcome::NothingPending;
    int fd = -1;
};
Accepted accept_connection(int listening_fd);

// The process's descriptor limit now (the soft limit, which may change while the program runs); the largest
// value when there is none.
std::size_t descriptor_limit();

}  // namespace ardenfell::platform
