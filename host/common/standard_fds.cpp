#include "host/common/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rosette {

void reserve_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || null_fd == fd) continue;  // the lowest free number is the one closed
        (void)dup2(null_fd, fd);
        (void)close(null_fd);
    }
}

}  // namespace rosette
