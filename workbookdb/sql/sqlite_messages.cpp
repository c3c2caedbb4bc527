/*
 * Turns an SQLite error text into a Russian message for the user. Fixed beginnings are tried
 * first, and what follows them is the name at fault, respelled for columns and repeated as it is
 * for functions. Phrases found anywhere in the text come next, then the exact texts that stand for
 * a spent limit. A text that matches nothing is passed on behind a general heading.
 */
#include "workbookdb/sql/sqlite_messages.h"

#include "workbookdb/formats/limits.h"

#include <optional>
#include <string>
#include <string_view>

namespace terv::workbookdb::sql {

namespace {

// Looks a folded name up in the spellings; a name they do not hold comes back unchanged, so the
// message still names something.
std::string respell(const std::string& name, const std::map<std::string, std::string>& spellings) {
    // "t.col" names both parts; either may hold a dot itself, so try the longest known prefix.
    if (const auto it = spellings.find(name); it != spellings.end()) return it->second;
    // Splits are tried from the left: "a.b.c" is read as "a" with "b.c", then as "a.b" with "c".
    // Both halves must be known for a split to count.
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        const auto q = spellings.find(name.substr(0, dot));
        const auto c = spellings.find(name.substr(dot + 1));
        if (q != spellings.end() && c != spellings.end()) return q->second + "." + c->second;
    }
    return name;
}

}  // namespace

std::string messageForUser(const std::string& sqliteMessage, const std::map<std::string, std::string>& spellings) {
    // Gives the rest of the message when it begins with the prefix, otherwise nullopt: "no such
    // column: price" leaves "price".
    const auto after = [&](std::string_view prefix) -> std::optional<std::string> {
        if (sqliteMessage.rfind(prefix, 0) != 0) return std::nullopt;
        return sqliteMessage.substr(prefix.size());
    };
    if (auto name = after("no such column: ")) return "Столбец \"" + respell(*name, spellings) + "\" не найден";
    if (auto name = after("ambiguous column name: "))
        return "Столбец \"" + respell(*name, spellings) + "\" есть в нескольких таблицах запроса; укажите, из какой он таблицы";
    if (auto name = after("no such function: ")) return "Неизвестная функция \"" + *name + "\"";
    // A function barred from use reads to the user like one that does not exist, in the same words
    // the translator uses.
    if (auto name = after("not authorized to use function: ")) return "Неизвестная функция \"" + *name + "\"";
    if (auto name = after("wrong number of arguments to function ")) return "Неверное число аргументов функции " + *name;
    if (auto name = after("misuse of aggregate function ")) return "Неверное использование итоговой функции " + *name;
    if (auto name = after("misuse of aggregate: ")) return "Неверное использование итоговой функции " + *name;
    // Searches the whole text, because SQLite may put details before the phrase, such as which
    // ORDER BY term it means.
    const auto has = [&](std::string_view part) { return sqliteMessage.find(part) != std::string::npos; };
    if (has("Expression tree is too large")) return "Запрос слишком сложен: выражения вложены слишком глубоко";
    if (has("ORDER BY term out of range")) return "Номер столбца в ORDER BY больше числа столбцов запроса";
    if (has("ORDER BY term does not match any column"))
        return "В запросе с UNION, EXCEPT или INTERSECT ORDER BY может называть только столбцы результата";
    if (has("sub-select returns")) return "Подзапрос в выражении должен возвращать один столбец";
    if (has("GROUP BY clause is required before HAVING") || has("HAVING clause on a non-aggregate query"))
        return "HAVING можно указать только в запросе с GROUP BY или с итоговыми функциями";
    if (has("aggregate functions are not allowed in the GROUP BY")) return "В GROUP BY нельзя использовать итоговые функции";
    if (has("too many columns")) return "В запросе слишком много столбцов";
    // The bounds of limits.h, met by a statement that asks too much.
    if (sqliteMessage == "interrupted")
        return "Запрос прерван: он требует слишком много работы (больше " + std::to_string(formats::statements::kMaxSteps / 1'000'000) +
               " млн шагов)";
    // Compared whole, so a longer message that merely contains these words is not taken for a
    // limit. The shift by 20 turns bytes into MiB: 1048576 gives 1.
    if (sqliteMessage == "string or blob too big")
        return "Запрос прерван: значение в нём длиннее " + std::to_string(formats::statements::kMaxValueBytes >> 20) + " МиБ";
    if (sqliteMessage == "out of memory")
        return "Запрос прерван: ему не хватает памяти (ему отведено " + std::to_string(formats::statements::kMaxHeapBytes >> 20) + " МиБ)";
    return "Ошибка в запросе: " + sqliteMessage;
}

}  // namespace terv::workbookdb::sql
