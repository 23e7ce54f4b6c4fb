/*
 * Supplies the pieces of a report that need no key: the trimmed text, the message parts and the
 * unsigned record, which itself carries no report text.
 */
#include "app/records/report_record.h"

#include <utility>

#include "app/app_settings.h"
#include "identity/record_signing.h"

namespace {

// A fixed table, so trimming does not depend on the C locale as iswspace would.
bool IsWideSpace(wchar_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return true;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::wstring TrimWide(const std::wstring& text) {
  // Half-open range: blank text ends with begin == end and gives "". For L" a " begin stops at 1,
  // end at 2.
  size_t begin = 0, end = text.size();
  while (begin < end && IsWideSpace(text[begin])) ++begin;
  while (end > begin && IsWideSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

ReportParts MakeReportParts(std::string utf8Text) {
  ReportParts parts;
  parts[0] = std::move(utf8Text);
  return parts;
}

nlohmann::json MakeReportRecord(const std::string& handle, int64_t now) {
  nlohmann::json record = nlohmann::json::object();
  record["protocol"] = RECORD_PROTOCOL;
  record["type"] = "report";
  record["app"] = "V-Brikfall";
  record["handle"] = handle;
  record["to_handle"] = OPERATOR_HANDLE;
  record["location"] = "arcade";
  record["game"] = "brikfall";
  record["ts"] = now;
  return record;
}
