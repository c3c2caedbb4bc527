#pragma once
// How a value from a workbook, or a path, is written into a line of the program's outputs: the
// report, the summary, standard error and --sql's rows. A workbook's text can hold anything; a
// line break in a check's name would otherwise start a line of its own (a whole forged section,
// "Ошибки в документе не найдены." included), so no control character reaches an output as it is.

#include <string>
#include <string_view>

namespace terv::checking {

enum class Backslashes {
    Kept,     // a reader sees paths as they are (the report, the CSV, standard error)
    Doubled,  // every "\" of the result opens an escape, so it can be read back (--sql, JSON)
};

// The text with each control character (Unicode's Cc: U+0000–U+001F, U+007F–U+009F) and each
// line or paragraph separator (U+2028, U+2029) written as an escape: "\t", "\n", "\r", and "\u"
// with four hexadecimal digits for the others ("\u000c", "\u0000", "\u2028"). Bytes that are not
// UTF-8 pass unchanged: a file name in another encoding is still that file's name.
std::string visibleText(std::string_view text, Backslashes backslashes = Backslashes::Kept);

}  // namespace terv::checking
