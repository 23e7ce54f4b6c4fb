// Tolerant reading of integer fields in JSON records, shared by the signing strings, the record
// checks and the application's board loader.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

// The member key of object as int64: integers (unsigned ones wrap), floats truncated toward zero (0 outside the
// int64 range), decimal strings read like std::stoll (0 when there are no digits or out of range); else 0.
int64_t ReadJsonInt64(const nlohmann::json& object, const char* key);
