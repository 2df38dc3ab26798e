// plain_request: the fast reading of the usual request, in one pass over its bytes. It accepts
// only a plain form of JSON on which the parser's verdict and texts are certain: whitespace,
// objects and arrays, strings of printable ASCII without escapes, integers of up to 18 digits,
// true, false and null; the top-level "code" and "id" must not be objects or arrays. Anything
// else is not rejected but left to the parser (client/request_reader.cpp), which decides.
#pragma once

#include "client/request_fields.h"

#include <string_view>

// True when the text is of the plain form and out holds its fields (as the parser would give
// them); false when the parser must read it (out is then unspecified).
bool read_plain_request(std::string_view text, request_fields& out);
