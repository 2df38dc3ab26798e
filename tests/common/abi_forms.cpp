// The Visual C++ forms of common/abi.h, each in the smallest use that shows its machine code:
// abi_forms_test.py compiles this file with clang-cl for 32-bit x86 and disassembles it. It
// includes nothing but common/abi.h, so it needs no C++ library of the Visual C++ kind.
#include "common/abi.h"

// The ball-count stub, as host/ball_count_stub.cpp makes it: the value an ordinary C++ variable
// (Visual C++ decorates its name), the resume address a constant with an unmangled one.
int zvx_value = 10;
extern "C" const unsigned zvx_resume = 0x45de61;
ZVX_LOAD_EAX_AND_JUMP(zvx_stub, zvx_value, zvx_resume)

extern "C" {
void* zvx_seen_object;
void* zvx_seen_edx;
float zvx_seen_x;
float zvx_seen_y;
}

// The aiming routine's form: the object in ECX, EDX as the caller left it, x and y on the stack,
// removed by the routine itself, a 64-bit result in EDX:EAX.
extern "C" ZVX_NOINLINE unsigned long long ZVX_FASTCALL zvx_aim(void* object, void* edx, float x, float y) {
    zvx_seen_object = object;
    zvx_seen_edx = edx;
    zvx_seen_x = x;
    zvx_seen_y = y;
    return 0x100000002ull;
}

// Small enough that any optimiser would inline it, were it not marked.
extern "C" ZVX_NOINLINE int zvx_kept(int a) {
    return a * 3;
}
extern "C" int zvx_keeps(int a) {
    return zvx_kept(a) + 1;
}

extern "C" ZVX_EXPORT int zvx_exported() {
    return 7;
}

extern "C" ZVX_IMPORT int zvx_imported();
extern "C" int zvx_calls_import() {
    return zvx_imported() + 1;
}

// Visual C++ has no printf checking: the mark must vanish and leave a plain declaration.
void zvx_log(const char* format, ...) ZVX_PRINTF(1, 2);
