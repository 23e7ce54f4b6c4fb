// The canonical text that every signed record ("arcade_score", "report") is signed and checked over.
// Every byte belongs to the record format: readers rebuild it from the record alone.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "wallet/crypto/ascii.h"  // LowerAscii, which the signing strings use

// The record's signing string; never fails (missing or mistyped fields read as "" or 0).
std::string BuildSigningString(const nlohmann::json& record);
// "VD1|" type "|" channel "|" handle "|" actor "|" ts "|" body, with type and channel trimmed, channel,
// handle and actor lower-cased, handle and actor normalised; the body is appended unchanged.
std::string ProtocolSigningString(const std::string& type, const std::string& channel, const std::string& handle,
                                  const std::string& actor, int64_t ts, const std::string& body);
// The text without white space (the bytes 0x09 to 0x0D and 0x20) at either end.
std::string TrimSigningWhitespace(const std::string& text);
// Trims, drops one leading "@" or "$", trims again; the case is kept.
std::string NormalizeHandle(std::string handle);
// The string value of key, else (altKey not null) of altKey, else "": a non-string value reads as absent.
std::string RecordField(const nlohmann::json& record, const char* key, const char* altKey = nullptr);
// The white space of these texts: the bytes 0x09 to 0x0D and 0x20; bytes of 0x80 and above never are.
bool IsAsciiWhitespace(char c);
