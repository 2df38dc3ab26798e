// log_text: outside text (a request's id or code) made fit for one log line. Control characters
// would let a request end a line early, forge a line of its own or move a terminal's cursor, and
// the marks that reorder how a line is shown would let it make a line read other than it is, so
// these are written as \u escapes of their code points: C0 and C1 controls, DEL, the line and
// paragraph separators U+2028 and U+2029, the direction marks and embeddings U+200E, U+200F,
// U+061C, U+202A to U+202E and U+2066 to U+2069, and U+FEFF. Every other byte is kept. Only log
// lines use it: replies carry the request's own JSON text.
#pragma once

#include <string>
#include <string_view>

// The text as it goes into a log line.
std::string log_text(std::string_view text);

// The same for a line written on every request: the text itself when it has nothing to escape
// (the usual case, which allocates nothing), else its escaped form written into room, which
// keeps its storage from one call to the next.
const char* log_text(const std::string& text, std::string& room);
