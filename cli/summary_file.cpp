#include "cli/summary_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "checking/visible_text.h"
#include "workbookdb/utf8.h"

namespace terv::cli {

namespace {

namespace utf8 = workbookdb::utf8;

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = utf8::next(text, pos);
        utf8::append(out, utf8::isRawByte(cp) ? U'\uFFFD' : cp);
    }
    return out;
}

// Quoted only where a spreadsheet would otherwise cut the field or lose part of it: its
// separator, a quote, a line break, and spaces at either end (trimmed on import otherwise).
std::string csvField(std::string_view raw) {
    const std::string text = checking::visibleText(validUtf8(raw));
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const bool quote = text.find_first_of(";\"\r\n") != std::string::npos ||
                       (!text.empty() && (isBlank(text.front()) || isBlank(text.back())));
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// A text a spreadsheet would otherwise change: a code such as 0606024 loses its leading zero as a
// number, and a text beginning like a formula (=, +, -, @) would be computed, so that a form could
// make a summary fetch or show anything. Written as a formula that yields the text itself,
// ="0606024", which LibreOffice Calc and Excel both show as the text, computing nothing of it.
std::string csvTextField(std::string_view raw) {
    std::string formula = "=\"";
    for (char c : raw) {
        if (c == '"') formula += '"';
        formula += c;
    }
    return csvField(formula + '"');
}

bool looksLikeFormula(std::string_view text) { return !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos; }

std::string csvFreeText(std::string_view raw) { return looksLikeFormula(raw) ? csvTextField(raw) : csvField(raw); }

// The escapes of the other outputs are JSON's own: a reader gets the text back exactly.
std::string jsonString(std::string_view raw) {
    std::string out = "\"";
    for (char c : checking::visibleText(validUtf8(raw), checking::Backslashes::Doubled)) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kEmptyArray = "[\n]\n";
constexpr std::string_view kArrayEnd = "\n]\n";

}  // namespace

std::optional<SummaryFormat> summaryFormatFor(const std::string& path) {
    const std::string name = lowerAscii(path);
    const auto endsWith = [&](std::string_view tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".csv")) return SummaryFormat::Csv;
    if (endsWith(".json")) return SummaryFormat::Json;
    return std::nullopt;
}

namespace {

const char* faultStatus(workbookdb::WorkbookFault fault) {
    using Fault = workbookdb::WorkbookFault;
    switch (fault) {
    case Fault::Missing:
        return kStatusMissing;
    case Fault::Unreadable:
        return kStatusUnreadable;
    case Fault::NotWorkbook:
        return kStatusNotWorkbook;
    case Fault::Protected:
        return kStatusProtected;
    case Fault::OldFormat:
        return kStatusOldFormat;
    case Fault::Damaged:
        return kStatusDamaged;
    case Fault::Refused:
        return kStatusRefused;
    }
    return kStatusUnreadable;
}

}  // namespace

SummaryLine summaryLineOf(const checking::SectionSummary& section) {
    SummaryLine line;
    line.file = section.file;
    if (!section.checkError.empty()) {
        line.status = kStatusCheckFailed;
        line.message = checking::errorBoxText(section.checkError);
    } else if (section.recognised) {
        line.recognised = true;
        line.status = section.failedChecks > 0 ? kStatusFindings : kStatusClean;
        line.formCode = section.formCode;
        line.formName = section.formName;
        line.organisation = section.organisation;
        line.failedChecks = section.failedChecks;
        line.missingValues = section.missingValues;
        line.staleValues = section.staleValues;
        line.uncomputedCells = section.uncomputedCells;
    } else {
        line.status = section.fault ? faultStatus(*section.fault) : kStatusUnknown;
        line.message = section.reason;
    }
    return line;
}

// The columns after «Ошибок» came later: a reader that takes the first seven keeps working.
std::string csvHeader() { return "Файл;Результат;Сообщение;Код формы;Форма;Организация;Ошибок;Значений не было;Значений не совпало;Не вычислено\r\n"; }

std::string csvRecord(const SummaryLine& line) {
    std::string out = csvFreeText(line.file) + ';' + csvField(line.status) + ';' + csvFreeText(line.message) + ';';
    if (line.recognised) {
        out += csvTextField(line.formCode) + ';' + csvFreeText(line.formName) + ';' + csvFreeText(line.organisation) +
               ';' + std::to_string(line.failedChecks) + ';' + std::to_string(line.missingValues) + ';' + std::to_string(line.staleValues) +
               ';' + std::to_string(line.uncomputedCells);
    } else {
        out += ";;;;;;";
    }
    return out + "\r\n";
}

std::string jsonObject(const SummaryLine& line) {
    const auto formText = [&](const std::string& text) { return line.recognised ? jsonString(text) : "null"; };
    return "{\"file\": " + jsonString(line.file) + ", \"status\": " + jsonString(line.status) +
           ", \"message\": " + (line.message.empty() ? "null" : jsonString(line.message)) +
           ", \"formCode\": " + formText(line.formCode) + ", \"formName\": " + formText(line.formName) +
           ", \"organisation\": " + formText(line.organisation) +
           ", \"failedChecks\": " + (line.recognised ? std::to_string(line.failedChecks) : "null") +
           ", \"missingValues\": " + (line.recognised ? std::to_string(line.missingValues) : "null") +
           ", \"staleValues\": " + (line.recognised ? std::to_string(line.staleValues) : "null") +
           ", \"uncomputedCells\": " + (line.recognised ? std::to_string(line.uncomputedCells) : "null") + "}";
}

SummaryFile::SummaryFile(const std::string& path, SummaryFormat format)
    : file_(path, platform::OutputFile::Mode::Create, "файл сводки", "сводку сейчас пишет другая проверка"), format_(format) {
    if (format_ == SummaryFormat::Csv) {
        // The mark tells a spreadsheet the file is UTF-8; without it, one on a Russian desktop
        // reads the bytes as Windows-1251.
        file_.write(std::string(kUtf8Bom) + csvHeader());
    } else {
        file_.write(kEmptyArray);
    }
}

void SummaryFile::add(const SummaryLine& line) {
    if (format_ == SummaryFormat::Csv) {
        file_.write(csvRecord(line));
    } else if (empty_) {
        file_.replaceEnd(kEmptyArray.size() - 2, "  " + jsonObject(line) + std::string(kArrayEnd));
    } else {
        file_.replaceEnd(kArrayEnd.size(), ",\n  " + jsonObject(line) + std::string(kArrayEnd));
    }
    empty_ = false;
}

void SummaryFile::close() { file_.close(); }

}  // namespace terv::cli
