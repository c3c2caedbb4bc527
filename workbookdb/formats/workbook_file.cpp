/*
 * Queries the path's filesystem status once and turns the result into a FormatError, or returns
 * silently for a regular file.
 */
#include "workbookdb/formats/workbook_file.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "workbookdb/formats/format_error.h"

namespace terv::formats {

void requireWorkbookFile(const std::string& utf8Path) {
    const std::string quoted = "\"" + utf8Path + "\"";
    std::error_code ec;
    // status() follows symbolic links, so a link to a regular file passes.
    const auto status = std::filesystem::status(platform::toNativePath(utf8Path), ec);
    // A missing file can set ec too, so this test precedes the one on ec; otherwise it would be
    // reported as Unreadable.
    if (utf8Path.empty() || status.type() == std::filesystem::file_type::not_found)
        throw FormatError(FormatError::Kind::NotFound, "Файл не найден: " + quoted);
    if (ec) throw FormatError(FormatError::Kind::Unreadable, "Нет доступа к файлу " + quoted);
    if (status.type() == std::filesystem::file_type::directory)
        throw FormatError(FormatError::Kind::NotAFile, "Это папка, а не файл книги: " + quoted);
    if (status.type() != std::filesystem::file_type::regular)
        throw FormatError(FormatError::Kind::NotAFile, "Это не обычный файл, а устройство или канал: " + quoted);
}

}  // namespace terv::formats
