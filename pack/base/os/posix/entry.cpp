// The packer's entry point on POSIX systems: the arguments are already the bytes it works in.
#include "pack/base/os/os.h"

#include <csignal>

int main(int argc, char** argv) {
    // A closed pipe on standard output should end with an error, not kill the tool silently.
    std::signal(SIGPIPE, SIG_IGN);
    return PackMain(argc, argv);
}
