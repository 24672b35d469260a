// The failure type of ostrel-pack's commands and the system's error text.
#include "pack/base/cli_error.h"

#include <cerrno>
#include <cstring>

std::string SystemErrorText() {
    return std::strerror(errno);
}
