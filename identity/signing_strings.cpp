#include "identity/signing_strings.h"

#include "identity/json_fields.h"

namespace {


}  // namespace

// For text that is all white space, first meets last and the result is "".
std::string TrimSigningWhitespace(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsAsciiWhitespace(text[first])) ++first;
  while (last > first && IsAsciiWhitespace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool IsAsciiWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The second trim matters when blanks follow the sign: " @ Bob " gives "Bob". Only one sign goes,
// so "@@bob" gives "@bob".
std::string NormalizeHandle(std::string handle) {
  handle = TrimSigningWhitespace(handle);
  if (!handle.empty() && (handle[0] == '@' || handle[0] == '$')) handle.erase(0, 1);
  return TrimSigningWhitespace(handle);
}

// A string at key wins even when it is empty, so altKey is not tried then. Callers that want a
// fallback for an empty value test for it themselves, as with channel and location.
std::string RecordField(const nlohmann::json& record, const char* key, const char* altKey) {
  if (!record.is_object()) return "";
  if (key) {
    auto it = record.find(key);
    if (it != record.end() && it->is_string()) return it->get<std::string>();
  }
  if (altKey) {
    auto it = record.find(altKey);
    if (it != record.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

// For example, "report", " Lobby", "@Ann", "$Bob", 5 and "k" give "VD1|report|lobby|ann|bob|5|k".
std::string ProtocolSigningString(const std::string& type, const std::string& channel, const std::string& handle,
                                  const std::string& actor, int64_t ts, const std::string& body) {
  std::string out = "VD1|";
  out += TrimSigningWhitespace(type);
  out += '|';
  out += LowerAscii(TrimSigningWhitespace(channel));
  out += '|';
  out += LowerAscii(NormalizeHandle(handle));
  out += '|';
  out += LowerAscii(NormalizeHandle(actor));
  out += '|';
  out += std::to_string(ts);
  out += '|';
  out += body;
  return out;
}

std::string BuildSigningString(const nlohmann::json& record) {
  const std::string type = RecordField(record, "type");
  std::string body;
  if (type == "arcade_score") {
    body = LowerAscii(RecordField(record, "game"));
    body += '|';
    body += std::to_string(ReadJsonInt64(record, "score"));
    body += '|';
    body += std::to_string(ReadJsonInt64(record, "week"));
    body += '|';
    body += LowerAscii(RecordField(record, "entry"));
    body += '|';
    // The case of pay_addr is kept, unlike game and entry: "Snake", 10, 3, "E1" and "Xy" give
    // "snake|10|3|e1|Xy".
    body += RecordField(record, "pay_addr");
    const std::string tapeHash = RecordField(record, "tape_hash");
    // Without a tape hash the separator is left out too, so such a record keeps the shorter text.
    if (!tapeHash.empty()) {
      body += '|';
      body += LowerAscii(tapeHash);
    }
  } else {
    body = LowerAscii(RecordField(record, "enc_pub"));
  }
  std::string channel = RecordField(record, "channel");
  if (channel.empty()) channel = RecordField(record, "location");
  return ProtocolSigningString(type, channel, RecordField(record, "handle"), RecordField(record, "actor"),
                               ReadJsonInt64(record, "ts"), body);
}
