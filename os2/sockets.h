// TCP/IP sockets (so32dll) on POSIX. socket, connect, send, recv and ioctl keep their BSD forms
// and report failure with −1; soclose closes a socket. A send to a peer that has gone fails with
// −1 and never raises SIGPIPE. setsockopt takes a timeval for a socket's time limits; ioctl with
// FIONREAD gives the bytes received that a recv would deliver at once.
#pragma once
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

int soclose(int socket);
