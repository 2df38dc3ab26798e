// vxpp_seam: what a test needs of the client that its public face does not give. Start-up tests
// run the start-up routine again and again against the module's one client, which must look as
// it does at load before each run.
#pragma once

#include "client/vxpp.h"

struct vxpp_seam {
    static void forget_connection(vxpp& client) { client.ready.store(false); }
};
