// Heap allocations of the whole process, counted where they all end up: malloc, calloc and
// realloc (operator new of libstdc++ allocates through malloc). For the native benchmarks only.
#pragma once

// Allocations the calling thread has made so far (a realloc that moves or grows a block counts
// as one).
long heap_allocations();

// Checks that the counter sees an operator new, a malloc and a calloc; false when it does not
// (a libstdc++ that allocates past malloc, say), and the benchmark must not report counts.
bool heap_counter_works();
