// The report record: a short bug or abuse report, encrypted to the operator as a direct message and
// signed by the player, as it goes on the chain beside the report fee.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The most a report may hold after trimming, in UTF-16 code units (the edit control's limit).
constexpr size_t REPORT_MAX_UNITS = 2000;

// The text without white space at both ends: tab, line feed, vertical tab, form feed, carriage
// return, blank and the other Unicode white space (U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
std::wstring TrimWide(const std::wstring& text);

// The eight message parts of a report: the first is the whole text in UTF-8, the others empty.
using ReportParts = std::array<std::string, 8>;
ReportParts MakeReportParts(std::string utf8Text);

// The record before encryption and signing: "protocol" "ZPX-Notes", "type" "report", "app"
// "V-Brikfall", the sender's handle, "to_handle" OPERATOR_HANDLE, "location" "arcade", "game"
// "brikfall" and "ts" now (Unix seconds).
nlohmann::json MakeReportRecord(const std::string& handle, int64_t now);
