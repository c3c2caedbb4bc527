/*
 * Walks an opened workbook through its public interface and stops the process at the first answer
 * that contradicts it. The walk checks sheet names and defined names first, then reads rectangles,
 * since the reads use the sheet indexes just checked. Each read goes through one helper that
 * tolerates a format error and hands a successful result to the range checks. Separately, input
 * bytes can be put in a file under a folder named after the process id, which is made on first use
 * and kept in a function-local static.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "workbookdb/formats/format_error.h"

namespace terv::fuzz {

namespace {

// Rectangles larger than this are read by the unit tests, not here: each read would allocate
// the whole rectangle and slow every execution down without reaching new code.
constexpr std::uint64_t kLargestRectangleRead = 1u << 16;

// The error-code overload makes a missing /dev/shm a plain false, so the system's temporary folder
// is used instead. A folder left under the same process id is accepted and reused.
std::filesystem::path makeScratchFolder() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    const auto folder = base / ("terv-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void removeScratchFolder();

const std::filesystem::path& scratchPath() {
    static const std::filesystem::path folder = [] {
        auto made = makeScratchFolder();
        std::atexit(removeScratchFolder);
        return made;
    }();
    return folder;
}

void removeScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(scratchPath(), ec);
}

// With a rectangle asked for, the answer must start at the same corner but may end sooner: rows 0
// to 99 may come back as 0 to 9. Without one, it must start at row 0, column 0.
void checkRange(const formats::RangeData& data, const std::optional<formats::CellRange>& asked) {
    const auto& r = data.range;
    if (r.firstRow > r.lastRow || r.firstCol > r.lastCol) broken("readRange gave an inverted range");
    if (r.lastRow >= formats::kMaxRows || r.lastCol >= formats::kMaxCols) broken("readRange gave a range past the sheet");
    if (asked) {
        if (r.firstRow != asked->firstRow || r.firstCol != asked->firstCol) broken("readRange gave a range starting elsewhere");
        if (r.lastRow > asked->lastRow || r.lastCol > asked->lastCol) broken("readRange gave a range larger than asked");
    } else if (r.firstRow != 0 || r.firstCol != 0) {
        broken("a used area that does not start at A1");
    }
    // Widened before multiplying, so the product is taken in 64 bits.
    if (data.cells.size() != static_cast<std::uint64_t>(r.rowCount()) * r.colCount())
        broken("readRange gave a cell count that does not fit its range");
    for (const auto& cell : data.cells) {
        if (cell.kind() == formats::CellKind::Text && cell.text().empty()) broken("a text cell without text");
        if ((cell.kind() == formats::CellKind::Text || cell.kind() == formats::CellKind::Error) && !isValidUtf8(cell.text()))
            broken("a cell text that is not UTF-8");
    }
}

void readOne(formats::Workbook& workbook, std::size_t sheet, const std::optional<formats::CellRange>& rect) {
    formats::RangeData data;
    try {
        data = workbook.readRange(sheet, rect);
    } catch (const formats::FormatError&) {
        // Returning here skips the checks, as there is no result to judge, and lets the caller go
        // on to the next rectangle.
        return;
    }
    checkRange(data, rect);
}

}  // namespace

void broken(const std::string& promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise.c_str());
    std::abort();
}

// Decodes each sequence and compares the code point with the smallest one its length may carry.
// Empty text is valid.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0, min = 0;
        if (b0 < 0x80) length = 1, cp = b0;
        else if ((b0 & 0xE0) == 0xC0) length = 2, cp = b0 & 0x1F, min = 0x80;
        else if ((b0 & 0xF0) == 0xE0) length = 3, cp = b0 & 0x0F, min = 0x800;
        else if ((b0 & 0xF8) == 0xF0) length = 4, cp = b0 & 0x07, min = 0x10000;
        else return false;
        // Must come before the loop below, which would otherwise index past the end of a sequence
        // cut short.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), surrogates (ED A0 80 gives
        // 0xD800) and values past 0x10FFFF.
        if (length > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        i += length;
    }
    return true;
}

const std::string& scratchFolder() {
    static const std::string utf8 = scratchPath().string();
    return utf8;
}

// The returned reference is to a static string that the next call overwrites, as it does the file
// when the suffix is the same.
const std::string& writeScratchFile(const std::uint8_t* data, std::size_t size, std::string_view suffix) {
    static std::string path;
    path = (scratchPath() / ("input" + std::string(suffix))).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) broken("cannot write the scratch file " + path);
    if (size > 0 && std::fwrite(data, 1, size, file) != size) broken("cannot write the scratch file " + path);
    // Buffered bytes may reach the file only on closing, so a failed write can first show here.
    if (std::fclose(file) != 0) broken("cannot write the scratch file " + path);
    return path;
}

void readEverything(formats::Workbook& workbook) {
    const auto& sheets = workbook.sheetNames();
    for (const auto& name : sheets)
        if (!isValidUtf8(name)) broken("a sheet name that is not UTF-8");
    for (const auto& name : workbook.definedNames()) {
        if (!isValidUtf8(name.name)) broken("a defined name that is not UTF-8");
        if (name.sheetIndex >= sheets.size()) broken("a defined name pointing at no sheet");
        const auto& r = name.range;
        if (r.firstRow > r.lastRow || r.firstCol > r.lastCol || r.lastRow >= formats::kMaxRows ||
            r.lastCol >= formats::kMaxCols)
            broken("a defined name whose rectangle is not one");
    }
    // Copied: a name list must not change under a read, but if it did the walk would not notice.
    const auto names = workbook.definedNames();
    for (const auto& name : names) {
        // A side reaching the sheet's last row or column counts as one, so a name for three whole
        // columns weighs 3 and is read. A 300 by 300 block weighs 90000, over the limit of 65536,
        // and is skipped.
        const std::uint64_t rows = name.range.lastRow == formats::kMaxRows - 1 ? 1 : name.range.rowCount();
        const std::uint64_t cols = name.range.lastCol == formats::kMaxCols - 1 ? 1 : name.range.colCount();
        if (rows * cols > kLargestRectangleRead) continue;
        readOne(workbook, name.sheetIndex, name.range);
    }
    for (std::size_t i = 0; i < sheets.size(); ++i) readOne(workbook, i, std::nullopt);
}

}  // namespace terv::fuzz
