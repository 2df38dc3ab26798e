// Every protection change a plug-in makes over the game's memory, told as "protect" lines:
//   protect <address> <size> <new> from <previous>
//   protect <address> <size> <new> failed (error N)
//   protect <address> <size> <new> from <previous> (bytes <first>..<end> changed)
//   refused protect <address> <size>
// The last form closes a bracket (the range was made 0x40 before) inside which bytes outside
// the range changed: the write was wider than the protection change.
//
// How the sim sees them: while the plug-in loads, kernel32's export entry for VirtualProtect
// names the sim's observer, so the loader binds the plug-in's import to it before any of the
// plug-in's code runs; the entry is put back as soon as the load returns. The observer calls
// the real VirtualProtect and records the call. Nothing of the plug-in is changed, DllMain and
// a start-up worker that it starts during the load are covered from their first instruction,
// and the sim's own protection changes (the layout, `poke`) go past the observer. Other ways
// were weaker under Wine: patching the plug-in's import table after LoadLibrary comes after
// DllMain and races the worker; an inline hook would write into Wine's own kernel32 code;
// guard pages over the game's code change what the plug-in sees (its reads and the hook
// engine query the protection and refuse guarded pages); polling VirtualQuery misses a
// bracket that is closed before the poll.
//
// A test can make chosen changes fail (refuse_protect): every change over a range that holds a
// refused address fails as VirtualProtect fails (FALSE, ERROR_ACCESS_DENIED) and is told as
// "refused protect". A refused address on a page that is writable as laid out is shown to the
// plug-in as read-only (its VirtualQuery is observed the same way), so that a plug-in that
// writes data plainly where it may must ask for the change there, and meets the refusal. The
// sim's own writes to that page go on as before.
#pragma once

#include <windows.h>

#include <cstdint>

// Makes every later change over a range that holds address fail; at most 16 addresses.
bool refuse_protect(std::uint32_t address);

// Redirects the export for the load that follows; false when kernel32's export table cannot be
// changed (the load then goes on unobserved).
bool begin_observed_load();
// Puts the export back; call right after the load, whether it succeeded or not.
void end_observed_load();

// Whether the module's import of VirtualProtect reaches the observer.
bool module_observed(HMODULE module);

// Prints the changes recorded since the last call, in the order they were made. Safe from any
// thread; a call from the thread that made the changes prints them before its next line.
void report_protection_changes();
