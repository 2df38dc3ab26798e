// The module's static objects, defined in one place so that they are constructed in this order
// when the module loads (and destroyed in reverse at unload: the socket closes first, then the
// registry goes).
#include "client/vxpp.h"
#include "common/random.h"
#include "platform/tcp_socket.h"

extern tcp_socket vextra_socket;

vxpp vextra_client{vextra_socket};
std::mt19937 random_engine{std::random_device{}()};
tcp_socket vextra_socket;
