#pragma once
// "DSN=Excel Files;DBQ=C:\Формы\form.xls": key=value pairs separated by ";". Keys ignore
// letter case; a value may be wrapped in braces, inside which ";" is literal and "}}" is one
// "}". Spaces around keys and unbraced values are not part of them. A key given twice keeps
// its first value, as ODBC drivers read it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace terv::workbookdb {

class ConnectionString {
public:
    // Throws DatabaseError naming the fault (a pair without "=", an unclosed brace).
    static ConnectionString parse(std::string_view text);

    std::optional<std::string> value(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

inline constexpr std::string_view kExcelDataSource = "Excel Files";

// "DSN=Excel Files;DBQ=" + path, the path braced only when it could not stand bare
// (it holds ";", "{" or "}", or begins or ends with a space).
std::string buildConnectionString(std::string_view workbookPath);

}  // namespace terv::workbookdb
