// log_text: outside text (a request's id or code) made fit for one log line. Control characters
// would let a request end a line early, forge a line of its own or move a terminal's cursor, so
// C0 and C1 controls, DEL and the line and paragraph separators U+2028 and U+2029 are written as
// \u escapes of their code points; every other byte is kept. Only log lines use it: replies carry
// the request's own JSON text.
#pragma once

#include <string>
#include <string_view>

// The text as it goes into a log line.
std::string log_text(std::string_view text);

// The same for a line written on every request: the text itself when it has nothing to escape
// (the usual case, which allocates nothing), else its escaped form written into room, which
// keeps its storage from one call to the next.
const char* log_text(const std::string& text, std::string& room);
