// How numbers become table and record text.
#pragma once

#include <cstdint>
#include <string>

// Plain decimal digits, "-" for negatives.
std::string number_text(int32_t value);
std::string number_text(int64_t value);
// General notation with six significant digits; exponents get at least
// three digits (1.23457e+006), the form the server has always parsed.
std::string number_text(double value);

// A byte total with "%f": integer part, ".", six decimals.
std::string size_text(double bytes);
// A time in seconds as the client writes its final times: "%f" as well.
std::string time_text(double seconds);

// The reverse, for a number the client wrote: true when the whole text is
// one finite number (a 32-bit integer for read_integer).
bool read_number(const std::string& text, double& value);
bool read_integer(const std::string& text, int& value);

// A double truncated toward zero to a 32-bit integer, as samples and
// counts are written. Out-of-range values saturate instead of wrapping.
int32_t truncate_to_int32(double value);
// The same into 64 bits, for samples that may exceed 2^31 (working sets).
int64_t truncate_to_int64(double value);
