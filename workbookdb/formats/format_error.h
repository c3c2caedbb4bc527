#pragma once
#include <stdexcept>
#include <string>

namespace terv::formats {

// Every failure of a reader. The message is complete, in Russian, and names the file's
// problem (and, where it helps, the part of the file: the zip member, the stream, the sheet).
class FormatError : public std::runtime_error {
public:
    enum class Kind {
        NotFound,      // no such file
        NotAFile,      // a folder or a device
        Unreadable,    // the system refused to read it (rights, lock)
        EmptyFile,     // zero bytes
        NotWorkbook,   // none of the three: no OLE2 compound file with a workbook stream, no zip
                       // holding xl/workbook.xml or an OpenDocument spreadsheet
        Encrypted,     // password-protected workbook
        OldFormat,     // Excel 4.0 or older, which no reader here takes
        Damaged,       // truncated, inconsistent structure, lying lengths
        LimitExceeded, // a bound refused: zip bomb, huge dimension, too many strings
    };

    FormatError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace terv::formats
