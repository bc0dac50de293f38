// Numeric command-line arguments.
//
// Every program reads a numeric argument as the leading decimal number of
// the text: leading blanks skipped, an optional sign, digits (for reals also
// a decimal point and an exponent). Reading stops at the first character
// that does not belong to the number; a text without a number reads as 0.
#pragma once

// Leading decimal integer of `text`; 0 when there is none. Values beyond the
// range of int are clamped to INT_MIN or INT_MAX.
int ArgInt(const char* text);

// Leading decimal real number of `text`; 0.0 when there is none.
double ArgDouble(const char* text);
