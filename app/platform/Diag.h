// The program's lines on stderr: each is "quorvel: " + text + newline,
// written with one write(2), so lines from different threads never mix.
// Plain C++; the program's one way to tell the user something on stderr.
#pragma once

#include <string_view>

// The printf-style text as one line.
void Diag(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "what: detail", or "what" alone when the detail is empty.
void DiagDetail(std::string_view what, std::string_view detail);
