// Every parse of a JSON file or of JSON from outside (files of the data folder, service replies) goes
// through here: a document nested deeper than JSON_MAX_DEPTH is refused as malformed, so a hostile
// file cannot make the writer recurse past the stack or grow a rewrite without bound.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Arrays and objects may nest this many levels; our own files need fewer than 10.
constexpr int JSON_MAX_DEPTH = 64;

// The first JSON value of text (a UTF-8 byte-order mark skipped, whatever follows the value not
// examined); false when none parses. value is changed only on success.
bool ParseFirstJsonValue(const std::string& text, nlohmann::json& value);
// The whole text as one JSON value (only white space may follow it); false otherwise.
bool ParseJsonText(const std::string& text, nlohmann::json& value);

// What reading a JSON file found.
enum class JsonFileState {
  kParsed,      // value holds the file's first JSON value
  kMissing,     // there is no file
  kUnreadable,  // the file exists but could not be read (permissions, I/O error, not a regular file)
  kMalformed,   // read, but no JSON value parses (too deep included)
};
// Reads path and parses its first JSON value. The file's text is wiped once parsed (wallet files hold
// the mnemonic); string values are moved into the document, so the caller wipes secrets there.
JsonFileState LoadJsonFile(const std::string& path, nlohmann::json& value);
// LoadJsonFile, true only for kParsed.
bool ReadJsonFile(const std::string& path, nlohmann::json& value);

// The string member key of object; "" when object is no object, or the member is absent or not a string.
std::string JsonStringMember(const nlohmann::json& object, const char* key);

// Wipes every string value of a document that held a secret (keys are left as they are).
void WipeJsonStrings(nlohmann::json& document);
