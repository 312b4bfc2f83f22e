// What the browser's C library lacks of Linux's and the game's file code
// uses: fallocate, which reserves room for a file before it is written.
// Its plain form (mode 0) is posix_fallocate.
#include <fcntl.h>

#include <cerrno>

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (mode != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int error = posix_fallocate(fd, offset, length);
    if (error == 0) return 0;
    errno = error;
    return -1;
}
