// The module's static objects (defined in startup/static_objects.cpp in their load order),
// for the code that uses them: the Vextra client and its socket. The random source is
// declared in common/random.h.
#pragma once

#include "client/vxpp.h"

class tcp_socket;

extern vxpp vextra_client;
extern tcp_socket vextra_socket;
