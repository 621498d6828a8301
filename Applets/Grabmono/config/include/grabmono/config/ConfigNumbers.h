#pragma once

#include <cstdint>
#include <string>

namespace grabmono {

// Number texts of configuration files. They are always those of the C locale (a decimal point),
// whatever locale the process or the calling thread has chosen, and the conversions never change
// a locale, so files read back the same everywhere and other threads are not disturbed.

// The value as "%d" writes it.
std::string FormatConfigInt(int32_t value);

// The value as "%.*g" with precision 12 writes it ("0.0096", "1", "1e+15", "inf").
std::string FormatConfigDouble(double value);

// Reads a number as atoi does: leading white space is skipped, an optional sign and decimal
// digits are read up to the first character that does not fit, text without digits gives 0.
// A number beyond the 32-bit range gives what (int32_t)strtol gives: the value clamped to the
// range of long, then its low 32 bits. A null text gives 0.
int32_t ParseConfigInt(const char* text);

// Reads a number as ParseConfigInt does, but one beyond the signed 32-bit range is no value:
// false, and `out` is left as it was.
bool ParseConfigInt32(const char* text, int32_t& out);

// Reads a number as atof does (decimal or hexadecimal, "inf", "nan"), with the same rules for
// white space, the end of the number and text without digits. Values beyond the range of double
// give plus or minus infinity. A null text gives 0.
double ParseConfigDouble(const char* text);

}  // namespace grabmono
