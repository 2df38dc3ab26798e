// Compiler-specific pieces in one place: printf checking, calling conventions and the
// module's export marker. Every other file stays free of compiler extensions.
#pragma once

#if defined(_MSC_VER)
#define ZVX_PRINTF(fmt_index, first_arg)
#define ZVX_FASTCALL __fastcall
#define ZVX_THISCALL __thiscall
#define ZVX_EXPORT __declspec(dllexport)
#define ZVX_IMPORT __declspec(dllimport)
#else
#define ZVX_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#if defined(__i386__)
// The game's member routines take the object in ECX; a fastcall function receives ECX and
// EDX as its first two arguments and removes its stack arguments itself.
#define ZVX_FASTCALL __attribute__((fastcall))
#define ZVX_THISCALL __attribute__((thiscall))
#else
// Native builds (unit tests on x86-64) have a single calling convention.
#define ZVX_FASTCALL
#define ZVX_THISCALL
#endif
#if defined(_WIN32)
#define ZVX_EXPORT __declspec(dllexport)
#define ZVX_IMPORT __declspec(dllimport)
#else
#define ZVX_EXPORT __attribute__((visibility("default")))
#define ZVX_IMPORT
#endif
#endif
