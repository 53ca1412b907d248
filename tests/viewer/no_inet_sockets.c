/* Fault injection for the viewer's end-to-end tests, loaded with LD_PRELOAD: every IPv4
 * socket fails as it does when the process has no descriptors left; other sockets (the
 * display connection) are made as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

int socket(int domain, int type, int protocol) {
    if (domain == AF_INET) {
        errno = EMFILE;
        return -1;
    }
    int (*next)(int, int, int) = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    return next(domain, type, protocol);
}
