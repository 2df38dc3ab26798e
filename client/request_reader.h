// request_reader: reads the three fields dispatch needs from a request text in one pass of the
// JSON parser's event interface, without building the JSON value. It takes exactly what
// parse_request, read_code_text and read_id_text (client/wire.h) take,
// and gives exactly their texts: a code or an id whose compact text is not its plain value (an
// object, an array, a floating-point number, a string with escapes to write) is handed to them.
#pragma once

#include "client/request_fields.h"

#include <string_view>

// False on an invalid request, as the wire functions would reject it: not one strict JSON value,
// not an object, a missing or ill-typed "type". An invalid request is common (anything the
// service or a stranger sends), so it costs no exception.
bool read_request(std::string_view text, request_fields& out);
