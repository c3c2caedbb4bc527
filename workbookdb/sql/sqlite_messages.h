#pragma once
// SQLite's complaints about a translated statement, told in the user's words and with the
// names spelled as the statement spelled them.

#include <map>
#include <string>

namespace terv::workbookdb::sql {

// `spellings`: folded name → the name as written (Translation::spellings).
std::string messageForUser(const std::string& sqliteMessage, const std::map<std::string, std::string>& spellings);

}  // namespace terv::workbookdb::sql
