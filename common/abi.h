// Compiler-specific pieces in one place: printf checking, calling conventions, inlining, the
// module's export marker and the one piece of hand-written code (a register-exact stub). Every other
// file stays free of compiler extensions.
#pragma once

#if defined(_MSC_VER)
#define ZVX_PRINTF(fmt_index, first_arg)
#define ZVX_FASTCALL __fastcall
#define ZVX_EXPORT __declspec(dllexport)
#define ZVX_IMPORT __declspec(dllimport)
#define ZVX_NOINLINE __declspec(noinline)
#else
#define ZVX_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
// Keeps a rarely taken path out of its caller, so the caller's common path stays a few
// instructions.
#define ZVX_NOINLINE __attribute__((noinline))
#if defined(__i386__)
// The game's member routines take the object in ECX; a fastcall function receives ECX and
// EDX as its first two arguments and removes its stack arguments itself.
#define ZVX_FASTCALL __attribute__((fastcall))
#else
// Native builds (unit tests on x86-64) have a single calling convention.
#define ZVX_FASTCALL
#endif
#if defined(_WIN32)
#define ZVX_EXPORT __declspec(dllexport)
#define ZVX_IMPORT __declspec(dllimport)
#else
#define ZVX_EXPORT __attribute__((visibility("default")))
#define ZVX_IMPORT
#endif
#endif

// ZVX_LOAD_EAX_AND_JUMP(name, value, resume) defines extern "C" void name(): code that loads
// the 32-bit variable value into EAX and jumps to the address held in the 32-bit variable
// resume. Nothing else: no frame, no other register, flag or stack byte is touched. value
// and resume are namespace-scope variables with unmangled names.
#if defined(_MSC_VER) && defined(_M_IX86)
// Inline assemblers differ over "jmp dword ptr[resume]": one takes it as a jump through the
// variable, another as a jump to the variable's own address (into data). The segment names the
// operand as memory for every one of them; DS is the flat data segment, so the prefix changes
// nothing else. tests/common/abi_forms_test.py disassembles what clang-cl makes of it.
// clang-format off
#define ZVX_LOAD_EAX_AND_JUMP(name, value, resume)                                                           \
    extern "C" __declspec(naked) void name() {                                                               \
        __asm mov eax, dword ptr [value] __asm jmp dword ptr ds:[resume]                                     \
    }
// clang-format on
#elif defined(__GNUC__) && defined(__i386__)
#define ZVX_STRINGIFY_(x) #x
#define ZVX_STRINGIFY(x) ZVX_STRINGIFY_(x)
#define ZVX_ASM_NAME(x) ZVX_STRINGIFY(__USER_LABEL_PREFIX__) #x
#define ZVX_LOAD_EAX_AND_JUMP(name, value, resume)                                                           \
    extern "C" __attribute__((naked)) void name() {                                                          \
        asm("movl " ZVX_ASM_NAME(value) ", %eax\n\tjmp *" ZVX_ASM_NAME(resume));                             \
    }
#else
// Native test builds run no game code: the stub is only an address there.
#define ZVX_LOAD_EAX_AND_JUMP(name, value, resume)                                                           \
    extern "C" void name() {}
#endif
