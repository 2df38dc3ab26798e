// The module's entry point. It runs under the loader lock, so it does no work of its own.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return reason == DLL_PROCESS_ATTACH ? TRUE : FALSE;
}
