#include "tests/workbookdb/fods_writer.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace terv::workbookdb::testing {

namespace {

using testsupport::CellSpec;

std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Paragraph text: ODF collapses spaces, so runs of them, and spaces at either end, are written
// as <text:s/>; tabs as <text:tab/>; each line break starts a new paragraph.
std::string paragraphs(const std::string& text) {
    std::string out = "<text:p>";
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ') {
            std::size_t j = i;
            while (j < text.size() && text[j] == ' ') ++j;
            const std::size_t run = j - i;
            if (run == 1 && i > 0 && j < text.size() && text[j] != '\n' && text[j] != '\r') {
                out += ' ';
            } else {
                out += run == 1 ? "<text:s/>" : "<text:s text:c=\"" + std::to_string(run) + "\"/>";
            }
            i = j;
        } else if (c == '\t') {
            out += "<text:tab/>";
            ++i;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "</text:p><text:p>";
            ++i;
        } else {
            std::size_t j = i;
            while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n') ++j;
            out += escape(std::string_view(text).substr(i, j - i));
            i = j;
        }
    }
    return out + "</text:p>";
}

std::string number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string two(int v) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    return buffer;
}

std::string isoDate(const testsupport::DateTimeValue& d) {
    std::string s = std::to_string(d.year) + "-" + two(d.month) + "-" + two(d.day);
    if (d.hour || d.minute || d.second != 0) s += "T" + two(d.hour) + ":" + two(d.minute) + ":" + two(static_cast<int>(d.second));
    return s;
}

bool showsTime(const std::string& format) { return format.find('h') != std::string::npos || format.find('H') != std::string::npos; }

// Excel's argument separator is ODF's semicolon; the fixtures' formulas hold no commas in texts.
std::string odfFormula(std::string formula) {
    if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
    for (char& c : formula)
        if (c == ',') c = ';';
    return "of:=" + formula;
}

std::string valueAttributes(const CellSpec& cell) {
    switch (cell.kind()) {
    case CellSpec::Kind::Text:
        return " office:value-type=\"string\"";
    case CellSpec::Kind::Number:
        return " office:value-type=\"float\" office:value=\"" + number(cell.number()) + "\"";
    case CellSpec::Kind::Boolean:
        return " table:style-name=\"ce_bool\" office:value-type=\"boolean\" office:boolean-value=\"" +
               std::string(cell.number() != 0 ? "true" : "false") + "\"";
    case CellSpec::Kind::DateTime:
        return std::string(" table:style-name=\"") + (showsTime(cell.numberFormat()) ? "ce_datetime" : "ce_date") +
               "\" office:value-type=\"date\" office:date-value=\"" + isoDate(cell.dateTime()) + "\"";
    default:
        return "";
    }
}

std::string cellXml(const CellSpec& cell) {
    switch (cell.kind()) {
    case CellSpec::Kind::Blank:
        return "<table:table-cell/>";
    case CellSpec::Kind::Text:
        return "<table:table-cell" + valueAttributes(cell) + ">" + paragraphs(cell.text()) + "</table:table-cell>";
    case CellSpec::Kind::Number:
    case CellSpec::Kind::Boolean:
    case CellSpec::Kind::DateTime:
        return "<table:table-cell" + valueAttributes(cell) + "/>";
    case CellSpec::Kind::Formula:
        return "<table:table-cell table:formula=\"" + escape(odfFormula(cell.text())) + "\"" + valueAttributes(*cell.cached()) + "/>";
    case CellSpec::Kind::Error:
        break;
    }
    throw std::invalid_argument("an error value is written only as a formula's result");
}

std::string quotedSheet(const std::string& name) {
    std::string out = "'";
    for (char c : name) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// "='Контроль данных'!$B$2:$G$14" → "$'Контроль данных'.$B$2:.$G$14"
std::string odfRange(const std::string& refersTo) {
    std::string ref = refersTo.substr(refersTo[0] == '=' ? 1 : 0);
    const std::size_t bang = ref.rfind('!');
    if (bang == std::string::npos) throw std::invalid_argument("a name must refer to a sheet: " + refersTo);
    std::string sheet = ref.substr(0, bang);
    if (sheet.size() >= 2 && sheet.front() == '\'') {
        std::string plain;
        for (std::size_t i = 1; i + 1 < sheet.size(); ++i) {
            plain += sheet[i];
            if (sheet[i] == '\'') ++i;
        }
        sheet = plain;
    }
    std::string area = ref.substr(bang + 1);
    const std::size_t colon = area.find(':');
    const std::string first = area.substr(0, colon);
    const std::string last = colon == std::string::npos ? first : area.substr(colon + 1);
    return "$" + quotedSheet(sheet) + "." + first + ":." + last;
}

}  // namespace

std::string toFlatOds(const testsupport::FormWorkbookSpec& book) {
    if (book.date1904) throw std::invalid_argument("the flat ODF writer keeps the 1900 date system only");
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Generated by terv_write_dialect_fods from tests/workbookdb/dialect_workbook.cpp; do not edit. -->\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"\n"
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"\n"
        " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"\n"
        " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\"\n"
        " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
        " <office:automatic-styles>\n"
        "  <number:date-style style:name=\"N_DATE\"><number:day number:style=\"long\"/><number:text>.</number:text>"
        "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/></number:date-style>\n"
        "  <number:date-style style:name=\"N_DATETIME\"><number:day number:style=\"long\"/><number:text>.</number:text>"
        "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/>"
        "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
        "<number:minutes number:style=\"long\"/></number:date-style>\n"
        "  <number:boolean-style style:name=\"N_BOOL\"><number:boolean/></number:boolean-style>\n"
        "  <style:style style:name=\"ce_date\" style:family=\"table-cell\" style:data-style-name=\"N_DATE\"/>\n"
        "  <style:style style:name=\"ce_datetime\" style:family=\"table-cell\" style:data-style-name=\"N_DATETIME\"/>\n"
        "  <style:style style:name=\"ce_bool\" style:family=\"table-cell\" style:data-style-name=\"N_BOOL\"/>\n"
        " </office:automatic-styles>\n"
        " <office:body>\n"
        "  <office:spreadsheet>\n";
    for (const auto& sheet : book.sheets) {
        xml += "   <table:table table:name=\"" + escape(sheet.name) + "\">\n";
        std::uint32_t nextRow = 0;
        auto it = sheet.cells.begin();
        while (it != sheet.cells.end()) {
            const std::uint32_t row = it->first.first;
            if (row > nextRow) {
                xml += "    <table:table-row table:number-rows-repeated=\"" + std::to_string(row - nextRow) + "\"><table:table-cell/></table:table-row>\n";
            }
            xml += "    <table:table-row>";
            std::uint32_t nextCol = 0;
            for (; it != sheet.cells.end() && it->first.first == row; ++it) {
                const std::uint32_t col = it->first.second;
                if (col > nextCol) xml += "<table:table-cell table:number-columns-repeated=\"" + std::to_string(col - nextCol) + "\"/>";
                xml += cellXml(it->second);
                nextCol = col + 1;
            }
            xml += "</table:table-row>\n";
            nextRow = row + 1;
        }
        if (sheet.cells.empty()) xml += "    <table:table-row><table:table-cell/></table:table-row>\n";
        xml += "   </table:table>\n";
    }
    if (!book.names.empty()) {
        xml += "   <table:named-expressions>\n";
        for (const auto& name : book.names) {
            if (!name.localSheet.empty()) throw std::invalid_argument("the flat ODF writer keeps workbook-level names only");
            const std::string range = odfRange(name.refersTo);
            xml += "    <table:named-range table:name=\"" + escape(name.name) + "\" table:base-cell-address=\"" +
                   escape(range.substr(0, range.find(':'))) + "\" table:cell-range-address=\"" + escape(range) + "\"/>\n";
        }
        xml += "   </table:named-expressions>\n";
    }
    xml += "  </office:spreadsheet>\n"
           " </office:body>\n"
           "</office:document>\n";
    return xml;
}

}  // namespace terv::workbookdb::testing
