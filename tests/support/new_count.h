// Counts the calls of operator new made by the calling thread (the test program replaces the
// global operator new and delete; tests/support/new_count.cpp). Natively the tests run with the
// sanitizers, which own malloc; operator new is where the module's strings and containers
// allocate.
#pragma once

long new_calls();
