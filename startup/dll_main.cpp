// The module's entry point and its one-shot start-up worker. DllMain runs under the loader
// lock, so it only starts the worker; the worker runs the start-up once and ends.
#include "startup/startup.h"

#include <windows.h>

namespace {

HMODULE module_handle = nullptr;

DWORD WINAPI startup_worker(LPVOID) {
    run_startup();
    return 0;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Every other notification is ignored, and ignoring it is no failure: FALSE would tell the
    // loader the module failed to initialise.
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    module_handle = instance;
    DisableThreadLibraryCalls(module_handle);
    // The thread's handle is of no further use; a failure leaves the module loaded and inert.
    HANDLE worker = CreateThread(nullptr, 0, &startup_worker, module_handle, 0, nullptr);
    if (worker != nullptr) {
        CloseHandle(worker);
    }
    return TRUE;
}
