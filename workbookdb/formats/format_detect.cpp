#include "platform/input_file.h"
#include "platform/paths.h"
#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/ods/reader.h"
#include "workbookdb/formats/xlsx/package.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/workbook_file.h"
#include "workbookdb/formats/xlsx/reader.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace terv::formats {

namespace {

constexpr std::array<unsigned char, 4> kZipLocalHeader{'P', 'K', 0x03, 0x04};
constexpr std::array<unsigned char, 4> kZipEmptyArchive{'P', 'K', 0x05, 0x06};

template <std::size_t N>
bool startsWith(const std::array<std::uint8_t, 8>& head, std::size_t size, const std::array<unsigned char, N>& magic) {
    // The size test comes first because head is filled with zeros past the bytes really read.
    return size >= N && std::memcmp(head.data(), magic.data(), N) == 0;
}

// Excel 2.x to 4.0 saved a worksheet as a bare stream of records, with no compound file around
// it: the first record is the beginning-of-file record of BIFF2, 3 or 4, four to a few bytes long.
bool isBareOldWorksheet(const std::array<std::uint8_t, 8>& head, std::size_t size) {
    // Four bytes are needed for the record's type and length. The length is little-endian: 09 02
    // 06 00 gives 6 | (0 << 8) = 6, which is inside the accepted 4 to 16.
    if (size < 4 || head[0] != 0x09 || (head[1] != 0x00 && head[1] != 0x02 && head[1] != 0x04)) return false;
    const unsigned length = head[2] | (head[3] << 8);
    return length >= 4 && length <= 16;
}

FormatError fail(FormatError::Kind kind, const std::string& text) { return FormatError(kind, text); }

}  // namespace

std::unique_ptr<Workbook> openWorkbook(const std::string& utf8Path) {
    requireWorkbookFile(utf8Path);
    const std::string quoted = "\"" + utf8Path + "\"";

    std::array<std::uint8_t, 8> head{};
    auto file = std::make_unique<platform::InputFile>(utf8Path);
    if (!file->isOpen()) {
        const bool denied = file->openFailure() == platform::InputFile::OpenFailure::Denied;
        throw fail(FormatError::Kind::Unreadable,
                   denied ? "Нет доступа к файлу " + quoted + ": нет прав на чтение, или он занят другой программой"
                          : "Файл не открывается для чтения: " + quoted);
    }
    const std::size_t got = file->read(head.data(), head.size());
    if (file->failed()) throw fail(FormatError::Kind::Unreadable, "Не удалось прочитать файл " + quoted);
    if (got == 0) throw fail(FormatError::Kind::EmptyFile, "Файл пуст: " + quoted);

    if (CompoundFile::hasSignature(std::span<const std::uint8_t>(head.data(), got))) {
        file.reset();  // the compound-file reader opens it its own way
        return openBiffWorkbook(utf8Path);
    }
    // An OpenDocument spreadsheet names itself in its mimetype member; any other zip archive
    // goes to the .xlsx reader, which refuses it when it holds no workbook. The file opened here,
    // and the zip directory read once, serve the reader.
    if (startsWith(head, got, kZipLocalHeader) || startsWith(head, got, kZipEmptyArchive)) {
        auto package = std::make_unique<xlsx::ZipPackage>(utf8Path, std::move(file));
        if (isOpenDocumentSpreadsheet(*package)) return openOdsWorkbook(std::move(package));
        return openXlsxWorkbook(std::move(package));
    }
    if (isBareOldWorksheet(head, got))
        throw fail(FormatError::Kind::OldFormat,
                   "Файл " + quoted + " — лист старой версии Excel (Excel 4.0 или раньше), такой формат не "
                   "поддерживается: сохраните его как «Книга Excel 97–2003» или в формате .xlsx");
    throw fail(FormatError::Kind::NotWorkbook,
               "Файл " + quoted + " не является книгой Excel (.xlsx, .xls или .xlt) или таблицей OpenDocument (.ods)");
}

bool beginsAsWorkbook(const std::string& utf8Path) {
    std::error_code ec;
    // Only a regular file is opened: reading a pipe or a device could wait for ever.
    if (utf8Path.empty() || !std::filesystem::is_regular_file(platform::toNativePath(utf8Path), ec)) return false;
    std::array<std::uint8_t, 8> head{};
    platform::InputFile file(utf8Path);
    if (!file.isOpen()) return false;
    const std::size_t got = file.read(head.data(), head.size());
    return CompoundFile::hasSignature(std::span<const std::uint8_t>(head.data(), got)) || startsWith(head, got, kZipLocalHeader) ||
           startsWith(head, got, kZipEmptyArchive) || isBareOldWorksheet(head, got);
}

}  // namespace terv::formats
