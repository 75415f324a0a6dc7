#pragma once
// Decoder of one uuencoded line, driven line by line by the part decoder.

// Most bytes one line carries (the count character's largest value).
constexpr int UU_MAX_LINE_BYTES = 45;

// Decodes one line into out (room for UU_MAX_LINE_BYTES bytes). Result: the
// bytes decoded; 0 for a line that ends the data (count " " or "`");
// -2 for a count outside 0..45; -1 for a character outside the alphabet;
// -3 when the line ends (NUL, CR or LF) before the count is reached. Never
// reads past the line's end.
int fromuutobits(char *out, const char *in);
