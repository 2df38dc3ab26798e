// The module's one client and its socket, defined in one file so that they are constructed in
// this order when the module loads (and destroyed in reverse at unload: the socket closes first,
// then the registry goes).
#include "client/vxpp.h"
#include "platform/tcp_socket.h"

extern tcp_socket vextra_socket;

vxpp vextra_client{vextra_socket};
tcp_socket vextra_socket;
