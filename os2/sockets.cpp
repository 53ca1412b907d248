// soclose. That no send raises SIGPIPE is the process set-up of the Control Program layer,
// which every program linking the socket calls links too.
#include "os2/sockets.h"

#include <unistd.h>

int soclose(int socket) {
    return close(socket);
}
