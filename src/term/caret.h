#pragma once
// Caret notation, as the answerback, the printer's initialisation, modem
// strings and key definitions are written: ^X for a control character, ^^
// for a caret, \\ for a backslash and \ooo for an octal byte.
#include <cstdint>

// Decodes caret notation into out (which must hold at least strlen(text)
// bytes); returns the number of bytes written. No terminator is written.
int caret_decode(std::uint8_t* out, const char* text);
