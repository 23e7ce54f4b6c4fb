/*
 * Turns JSON text into a document while limiting its nesting, and wipes secrets from the buffers
 * it has used. Parse feeds the library's parser events to DepthLimitedBuilder and hands over the
 * result only when the whole run succeeded. LoadJsonFile adds reading the file and telling its
 * failures apart. Wallet documents still hold their secrets after a successful parse, so callers
 * finish with WipeJsonStrings.
 */
#include "wallet/store/json_parse.h"

#include <vector>

#include <openssl/crypto.h>

#include "platform/os/os.h"

using nlohmann::json;

namespace {

// Builds the document from the parser's events and stops at the first container nested deeper than
// JSON_MAX_DEPTH, before anything of it is built.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(json& root) : root_(root) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(json::number_integer_t v) { return Put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return Put(v); }
  // Moved, not copied: no further copy of a secret value is made.
  bool string(json::string_t& v) { return Put(std::move(v)); }
  bool binary(json::binary_t& v) { return Put(json::binary(std::move(v))); }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return Open(json::object()); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  // The place of the next value: the root, the end of the open array, or the open object's key.
  json* Slot() {
    // open_ holds the chain of open containers, outermost first. Its pointers stay valid because
    // an array grows only while it is the innermost one, when no pointer to its elements is on the
    // chain.
    if (open_.empty()) return &root_;
    json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(nullptr);
      return &parent->back();
    }
    // A repeated key finds the existing member, so the last value wins: {"a":1,"a":2} gives 2.
    return &(*parent)[key_];
  }
  bool Put(json&& value) {
    *Slot() = std::move(value);
    return true;
  }
  bool Open(json&& container) {
    // Tested before Slot() adds a place to the parent. With a limit of 64 the 64th nested
    // container still opens; the 65th returns false, which stops the parser.
    if (open_.size() >= static_cast<size_t>(JSON_MAX_DEPTH)) return false;
    json* slot = Slot();
    *slot = std::move(container);
    open_.push_back(slot);
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;
  json::string_t key_;
};

bool Parse(const std::string& text, bool wholeText, json& value) {
  try {
    json parsed;
    DepthLimitedBuilder builder(parsed);
    // The last argument decides about trailing text: {"a":1} followed by x parses when wholeText
    // is false and fails when it is true.
    if (!json::sax_parse(text, &builder, json::input_format_t::json, wholeText)) {
      WipeJsonStrings(parsed);  // a file cut short may still hold its secret
      return false;
    }
    value = std::move(parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ParseFirstJsonValue(const std::string& text, json& value) { return Parse(text, false, value); }

bool ParseJsonText(const std::string& text, json& value) { return Parse(text, true, value); }

JsonFileState LoadJsonFile(const std::string& path, json& value) {
  std::string text;
  if (!os::ReadFile(path, text)) {
    // Existence is checked only after a failed read, to tell a missing file from one that cannot
    // be read.
    return os::FileExists(path) ? JsonFileState::kUnreadable : JsonFileState::kMissing;
  }
  bool parsed = ParseFirstJsonValue(text, value);
  // Runs for malformed text too, since that may also contain a mnemonic.
  if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  return parsed ? JsonFileState::kParsed : JsonFileState::kMalformed;
}

bool ReadJsonFile(const std::string& path, json& value) {
  return LoadJsonFile(path, value) == JsonFileState::kParsed;
}

std::string JsonStringMember(const json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Walks the document with its own stack instead of recursion. The strings keep their length but
// now hold zero bytes, so their values must not be used afterwards.
void WipeJsonStrings(json& document) {
  std::vector<json*> pending{&document};
  while (!pending.empty()) {
    json* item = pending.back();
    pending.pop_back();
    if (item->is_string()) {
      json::string_t& text = item->get_ref<json::string_t&>();
      if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    } else if (item->is_structured()) {
      for (json& child : *item) pending.push_back(&child);
    }
  }
}
