/*
 * Reads an integer member of a JSON object whatever number or text form it was written in, and
 * turns each unusable value into 0 instead of an exception, so a caller cannot tell a missing
 * member from a stored 0.
 */
#include "identity/json_fields.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// std::stoll with base 10: leading white space, an optional sign, digits; the rest is ignored.
int64_t ParseDecimalInt64(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The largest magnitude allowed: 2^63 after a minus sign, otherwise 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tested before multiplying, so value cannot overflow. For 9223372036854775808 without a sign,
    // the last digit 8 meets value 922337203685477580 against a bound of 922337203685477579 and
    // gives 0.
    if (value > (limit - d) / 10) return 0;  // out of range
    value = value * 10 + d;
  }
  if (digits == 0) return 0;
  if (negative) {
    // 2^63 does not fit int64_t, so the minimum cannot be made by negating a cast.
    return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
  }
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t ReadJsonInt64(const nlohmann::json& object, const char* key) {
  try {
    if (!key || !object.is_object()) return 0;
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    const nlohmann::json& v = *it;
    // Must come first, because is_number_integer is also true for unsigned values.
    if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
      const double d = std::trunc(v.get<double>());
      // Outside [-2^63, 2^63) (or NaN) the conversion would be undefined.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
      return static_cast<int64_t>(d);
    }
    if (v.is_string()) return ParseDecimalInt64(v.get_ref<const std::string&>());
  } catch (...) {
  }
  return 0;
}
