/*
 * Walks a parsed SELECT or a filter condition and writes it as SQLite text. A statement passes
 * from selectSql to coreSql, which has fromSql collect the tables before the result columns are
 * spelled; expr and condition write the expressions and come back to selectSql for subqueries.
 * Names from the statement are folded and quoted, and their first spellings are kept along the way
 * so that later messages can show them. Comparison operators, arithmetic, "&" and LIKE lean on the
 * dialect's functions, so the SQL has to run in a database that registers them.
 */
#include "workbookdb/sql/translate.h"

#include <set>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/sql/function_names.h"

namespace terv::workbookdb::sql {

// A double quote inside the name is doubled, so it cannot end the name early: a"b becomes "a""b".
std::string quoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

// The same doubling for text literals: it's becomes 'it''s'.
std::string quoteText(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// One table of a FROM clause, as the columns of the SELECT see it.
struct Source {
    std::string alias;  // internal
    // In each column, internal is the name the SQL refers to and display is the heading the user
    // sees.
    std::vector<ColumnInfo> columns;
};

struct CoreOutput {
    std::string sql;
    std::vector<ColumnInfo> columns;
};

// Serves one translation: the spellings and the subquery counter build up over the whole
// statement, nested SELECTs included. The resolver is held by reference and must outlive the
// object.
class Translator {
public:
    explicit Translator(const TableResolver& resolve) : resolve_(resolve) {}

    // The spellings are moved out last, once selectSql has met every name. The SQL gives twice as
    // many columns as columnNames holds: the values first, then their kinds in the same order.
    Translation run(const Select& select) {
        Translation t;
        std::vector<ColumnInfo> columns;
        t.sql = selectSql(select, true, columns);
        for (auto& c : columns) t.columnNames.push_back(std::move(c.display));
        t.spellings = std::move(spellings_);
        return t;
    }

    // For an expression with no SELECT around it. The names it meets are noted in spellings_ but
    // not handed back.
    std::string standaloneCondition(const Expr& e) { return condition(e); }

private:
    // Folds a name for use in the SQL and notes how it was written. emplace keeps the first
    // spelling: if Price and later PRICE fold alike, messages show Price.
    std::string internal(const std::string& written) {
        std::string folded = foldCase(written);
        spellings_.emplace(folded, written);
        return folded;
    }

    // Writes a whole SELECT with its UNION, EXCEPT or INTERSECT parts. The first part alone
    // decides the names in columns; the outermost flag goes to all parts alike, so that either all
    // of them or none carry kind columns.
    std::string selectSql(const Select& select, bool outermost, std::vector<ColumnInfo>& columns) {
        // The one LIMIT written at the end would cut the combined rows, not those of the part that
        // asked for TOP.
        if (select.cores.size() > 1) {
            for (const auto& core : select.cores)
                if (core.top) throw DatabaseError("TOP нельзя использовать в запросе с UNION, EXCEPT или INTERSECT");
        }
        std::string sql;
        for (std::size_t i = 0; i < select.cores.size(); ++i) {
            std::vector<ColumnInfo> coreColumns;
            const std::string core = coreSql(select.cores[i], outermost, coreColumns);
            if (i == 0) {
                columns = std::move(coreColumns);
            } else {
                // Counted before the kind columns are added, so the message gives the numbers the
                // user wrote, such as 3 and 2. compoundOps[i - 1] is the operator between parts i
                // - 1 and i.
                if (coreColumns.size() != columns.size())
                    throw DatabaseError("В частях запроса, соединённых " + select.compoundOps[i - 1] +
                                        ", разное число столбцов: " + std::to_string(columns.size()) + " и " +
                                        std::to_string(coreColumns.size()));
                sql += " " + select.compoundOps[i - 1] + " ";
            }
            sql += core;
        }
        if (!select.orderBy.empty()) {
            sql += " ORDER BY ";
            for (std::size_t i = 0; i < select.orderBy.size(); ++i) {
                if (i) sql += ", ";
                // The collation is named for each term, so texts sort with letter case ignored
                // whatever the term is made of.
                sql += expr(*select.orderBy[i].expr) + " COLLATE " + sqlnames::kCollation;
                if (select.orderBy[i].descending) sql += " DESC";
            }
        }
        // TOP becomes a LIMIT, which has to come after ORDER BY: TOP 5 with ORDER BY x ends in
        // ORDER BY x LIMIT 5, taking the first five rows of the sorted result.
        if (select.cores.size() == 1 && select.cores[0].top) sql += " LIMIT " + *select.cores[0].top;
        return sql;
    }

    // Writes one SELECT without ORDER BY or LIMIT. columns must come in empty, because its entries
    // are later matched by index with the SQL of the items.
    std::string coreSql(const SelectCore& core, bool outermost, std::vector<ColumnInfo>& columns) {
        // FROM first: its tables decide what "*" stands for and how columns are spelled.
        std::vector<Source> sources;
        std::string from;
        for (std::size_t i = 0; i < core.from.size(); ++i) {
            if (i) from += ", ";
            from += fromSql(*core.from[i], sources);
        }

        std::vector<std::string> items;      // SQL of each result column
        std::vector<bool> joinedTexts;       // whether the column is an "&", which gives a text or NULL alone
        std::set<std::string> usedAliases;   // inner SELECTs need distinct names for "*" above them
        // Adds to items, joinedTexts and columns together, so that one index means the same column
        // in all three.
        auto addColumn = [&](std::string sql, std::string alias, std::string display, bool joined = false) {
            if (!outermost) {
                const std::string base = alias;
                // Repeated names get a number: three columns named id become id, id:1 and id:2.
                // The outermost SELECT may repeat names, as no query above it refers to them.
                for (int n = 1; !usedAliases.insert(alias).second; ++n) alias = base + ":" + std::to_string(n);
            }
            items.push_back(std::move(sql));
            joinedTexts.push_back(joined);
            columns.push_back({std::move(alias), std::move(display)});
        };
        // Each column is qualified with its table's alias, so a name that two tables share stays
        // unambiguous when "*" is expanded.
        auto addSource = [&](const Source& s) {
            for (const auto& c : s.columns) addColumn(quoteName(s.alias) + "." + quoteName(c.internal), c.internal, c.display);
        };

        for (const auto& item : core.items) {
            switch (item.kind) {
            case SelectItem::Kind::Star:
                if (sources.empty()) throw DatabaseError("«*» можно указать только вместе с FROM");
                // Tables come in the order FROM names them, and so do their columns in the result.
                for (const auto& s : sources) addSource(s);
                break;
            case SelectItem::Kind::TableStar: {
                const std::string alias = internal(item.qualifier);
                const Source* found = nullptr;
                // The qualifier is matched with the alias, which is the table's own name when no
                // alias was given. The first match wins.
                for (const auto& s : sources)
                    if (s.alias == alias) found = found ? found : &s;
                if (!found) throw DatabaseError("Таблица \"" + item.qualifier + "\" не указана в предложении FROM");
                addSource(*found);
                break;
            }
            case SelectItem::Kind::Expression: {
                const Expr& e = *item.expr;
                std::string alias;
                std::string display;
                // The heading is the alias as written, else the table's own spelling of a bare
                // column, else the source text of the expression.
                if (!item.alias.empty()) {
                    alias = internal(item.alias);
                    display = item.alias;
                } else if (e.kind == Expr::Kind::Column) {
                    alias = internal(e.text);
                    display = columnDisplay(e, sources);
                } else {
                    // Goes past internal(), so the text of an expression does not enter the
                    // spellings as if it were a name.
                    alias = foldCase(item.sourceText);
                    display = item.sourceText;
                }
                // The flag is set when "&" is the outermost operation; an "&" deeper in the
                // expression says nothing about the kind of the whole.
                addColumn(expr(e), std::move(alias), std::move(display), e.kind == Expr::Kind::Concat);
                break;
            }
            }
        }

        std::string sql = "SELECT ";
        if (core.distinct) sql += "DISTINCT ";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) sql += ", ";
            sql += items[i] + " AS " + quoteName(columns[i].internal);
        }
        // Kind columns follow all the value columns: for a and b the result is a, b, kind of a,
        // kind of b. Inner SELECTs go without them, since they would show up as extra columns to
        // the query above.
        if (outermost) {
            // The kind of a joined text is known without joining the texts a second time.
            for (std::size_t i = 0; i < items.size(); ++i)
                sql += joinedTexts[i] ? ", " + std::to_string(sqlnames::kKindPlain)
                                      : std::string(", ") + sqlnames::kKind + "(" + items[i] + ")";
        }
        if (!from.empty()) sql += " FROM " + from;
        if (core.where) sql += " WHERE " + condition(*core.where);
        if (!core.groupBy.empty()) {
            sql += " GROUP BY ";
            for (std::size_t i = 0; i < core.groupBy.size(); ++i) {
                if (i) sql += ", ";
                // Texts that differ in letter case alone fall into one group.
                sql += expr(*core.groupBy[i]) + " COLLATE " + sqlnames::kCollation;
            }
        }
        if (core.having) sql += " HAVING " + condition(*core.having);
        return sql;
    }

    // The column's name as its table spells it, when one of this SELECT's tables has it.
    std::string columnDisplay(const Expr& column, const std::vector<Source>& sources) {
        const std::string name = foldCase(column.text);
        const std::string qualifier = column.qualifier.empty() ? std::string() : foldCase(column.qualifier);
        // An unqualified name takes the first table that has it. Whether it is ambiguous is left
        // for SQLite to report when it prepares the statement.
        for (const auto& s : sources) {
            if (!qualifier.empty() && s.alias != qualifier) continue;
            for (const auto& c : s.columns)
                if (c.internal == name) return c.display;
        }
        // A name that no table here has keeps the user's spelling.
        return column.text;
    }

    // Writes one item of FROM and adds its tables to sources from left to right, going into both
    // sides of a join.
    std::string fromSql(const FromItem& item, std::vector<Source>& sources) {
        switch (item.kind) {
        case FromItem::Kind::Table: {
            const TableInfo& table = resolve_(item.name);
            const std::string alias = internal(item.alias.empty() ? item.name : item.alias);
            sources.push_back({alias, table.columns});
            // The real table name appears here alone; the rest of the SELECT knows the table by
            // its alias.
            return quoteName(table.sqliteName) + " AS " + quoteName(alias);
        }
        case FromItem::Kind::Subquery: {
            std::vector<ColumnInfo> columns;
            const std::string inner = selectSql(*item.select, false, columns);
            // An unnamed subquery still needs an alias for "*" to qualify its columns. The counter
            // spans the whole statement, so no two share a number; the inner text is written
            // first, so the deepest one gets the lowest.
            const std::string alias = item.alias.empty() ? "terv_subquery_" + std::to_string(++subqueries_) : internal(item.alias);
            sources.push_back({alias, std::move(columns)});
            return "(" + inner + ") AS " + quoteName(alias);
        }
        case FromItem::Kind::Join: {
            // The left side must be written first, because sources is filled in that order and "*"
            // follows it.
            std::string sql = fromSql(*item.left, sources);
            sql += item.joinType == "INNER" ? " JOIN " : " " + item.joinType + " JOIN ";
            sql += fromSql(*item.right, sources);
            if (item.on) sql += " ON " + condition(*item.on);
            // Parentheses are kept because they decide which tables are joined first.
            return item.parenthesized ? "(" + sql + ")" : sql;
        }
        }
        return {};
    }

    std::string call(const char* function, const std::string& a, const std::string& b) {
        return std::string(function) + "(" + a + ", " + b + ")";
    }
    // Compares through terv_cmp: a < b becomes (terv_cmp(a, b) < 0), and 1 against 2 gives -1 < 0,
    // which is true. Values with no order give NULL, and NULL stays NULL under NOT.
    std::string compare(const std::string& a, const std::string& b, const std::string& op) {
        return std::string("(") + call(sqlnames::kCompare, a, b) + " " + op + " 0)";
    }
    // What gives 1, 0 or null already is left as it is; any other value goes through the
    // dialect's reading, which a filter shares, instead of SQLite's numeric prefix of a text.
    std::string condition(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::Number:
        case Expr::Kind::Null:
        case Expr::Kind::Boolean:
        case Expr::Kind::Compare:
        case Expr::Kind::Like:
        case Expr::Kind::IsNull:
        case Expr::Kind::InList:
        case Expr::Kind::InSelect:
        case Expr::Kind::Between:
        case Expr::Kind::Not:
        case Expr::Kind::And:
        case Expr::Kind::Or:
        case Expr::Kind::Exists:
            return expr(e);
        // Columns, texts, arithmetic, function calls and the like are wrapped, and so is any kind
        // not listed above.
        default:
            return std::string(sqlnames::kCondition) + "(" + expr(e) + ")";
        }
    }

    // Makes a text count as a number only when all of it reads as one: '6 шт.' + 1 gives NULL,
    // where SQLite alone would give 7.
    std::string number(const std::string& a) { return std::string(sqlnames::kNumber) + "(" + a + ")"; }

    // Nested expressions must come through here, not straight to exprUnbounded. Some forms repeat
    // an operand: BETWEEN writes its first one twice, so ten nested levels would write the
    // innermost 1024 times. Checking each level stops the growth before the level above copies the
    // text.
    std::string expr(const Expr& e) {
        std::string sql = exprUnbounded(e);
        if (sql.size() > formats::statements::kMaxExpressionText) throw DatabaseError("Запрос слишком сложен: его выражения не уместить в разумный объём");
        return sql;
    }

    // Operators put their result in parentheses, so the SQL keeps the shape of the tree whatever
    // SQLite's precedence is.
    std::string exprUnbounded(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::Number:
            return e.text;
        case Expr::Kind::String:
            return quoteText(e.text);
        case Expr::Kind::Null:
            return "NULL";
        case Expr::Kind::Boolean:
            return e.boolean ? "1" : "0";
        case Expr::Kind::Column:
            if (e.qualifier.empty()) return quoteName(internal(e.text));
            return quoteName(internal(e.qualifier)) + "." + quoteName(internal(e.text));
        case Expr::Kind::Negate:
            return "(- " + number(expr(*e.args[0])) + ")";
        case Expr::Kind::Arithmetic: {
            // Not SQLite's %: that clamps a side past the 64-bit range and answers wrongly.
            if (e.op == "MOD") return call(sqlnames::kRemainder, expr(*e.args[0]), expr(*e.args[1]));
            return "(" + number(expr(*e.args[0])) + " " + e.op + " " + number(expr(*e.args[1])) + ")";
        }
        case Expr::Kind::Concat:
            return call(sqlnames::kConcat, expr(*e.args[0]), expr(*e.args[1]));
        case Expr::Kind::Compare:
            return compare(expr(*e.args[0]), expr(*e.args[1]), e.op);
        case Expr::Kind::Like: {
            std::string sql = std::string(sqlnames::kLike) + "(" + expr(*e.args[0]) + ", " + expr(*e.args[1]);
            // The third argument, when there is one, is the ESCAPE character.
            if (e.args.size() > 2) sql += ", " + expr(*e.args[2]);
            sql += ")";
            return e.negated ? "(NOT " + sql + ")" : sql;
        }
        case Expr::Kind::IsNull:
            return "(" + expr(*e.args[0]) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
        // args[0] is the value and the rest is the list, which needs at least one entry. x IN (1,
        // 2) becomes two terv_cmp tests joined by OR. With a NULL in the list and no match the
        // result is NULL, so NOT IN is not true either.
        case Expr::Kind::InList: {
            const std::string value = expr(*e.args[0]);
            std::string sql = "(";
            for (std::size_t i = 1; i < e.args.size(); ++i) {
                if (i > 1) sql += " OR ";
                sql += compare(value, expr(*e.args[i]), "=");
            }
            sql += ")";
            return e.negated ? "(NOT " + sql + ")" : sql;
        }
        case Expr::Kind::InSelect: {
            std::vector<ColumnInfo> columns;
            // Passing false matters here: kind columns would turn a one-column subquery into two,
            // which IN does not accept after a single value.
            const std::string inner = selectSql(*e.select, false, columns);
            return "(" + expr(*e.args[0]) + (e.negated ? " NOT IN (" : " IN (") + inner + "))";
        }
        // Both bounds are included: 5 BETWEEN 1 AND 5 tests 1 >= 0 and 0 <= 0. Bounds given in
        // reverse order match nothing.
        case Expr::Kind::Between: {
            const std::string value = expr(*e.args[0]);
            const std::string sql = "(" + compare(value, expr(*e.args[1]), ">=") + " AND " + compare(value, expr(*e.args[2]), "<=") + ")";
            return e.negated ? "(NOT " + sql + ")" : sql;
        }
        case Expr::Kind::Not:
            return "(NOT " + condition(*e.args[0]) + ")";
        case Expr::Kind::And:
            return "(" + condition(*e.args[0]) + " AND " + condition(*e.args[1]) + ")";
        case Expr::Kind::Or:
            return "(" + condition(*e.args[0]) + " OR " + condition(*e.args[1]) + ")";
        case Expr::Kind::Function: {
            // Checked before any SQL is written for the call, so a name off the list ends the
            // translation here.
            if (!sqlnames::isDialectFunction(e.text)) throw DatabaseError("Неизвестная функция \"" + e.text + "\"");
            // Quoted, so that SQLite reads the name as a function's even where it keeps it as a
            // keyword.
            std::string sql = quoteName(e.text) + "(";
            if (e.star) {
                sql += "*";
            } else {
                if (e.distinct) sql += "DISTINCT ";
                for (std::size_t i = 0; i < e.args.size(); ++i) {
                    if (i) sql += ", ";
                    sql += expr(*e.args[i]);
                }
            }
            return sql + ")";
        }
        // args holds the operand if there is one, then WHEN and THEN in pairs, then ELSE if there
        // is one. The operand is written out again for each WHEN, so that it is compared by the
        // dialect's rules; a NULL operand matches no WHEN.
        case Expr::Kind::Case: {
            std::string sql = "CASE";
            std::size_t i = 0;
            std::string operand;
            if (e.caseHasOperand) operand = expr(*e.args[i++]);
            // With an operand, one pair and ELSE there are 4 args and whenEnd is 3: the loop runs
            // for i = 1 and stops at 3, leaving ELSE out.
            const std::size_t whenEnd = e.args.size() - (e.caseHasElse ? 1 : 0);
            for (; i + 1 < whenEnd; i += 2) {
                sql += " WHEN " + (e.caseHasOperand ? compare(operand, expr(*e.args[i]), "=") : condition(*e.args[i])) + " THEN " +
                       expr(*e.args[i + 1]);
            }
            if (e.caseHasElse) sql += " ELSE " + expr(*e.args.back());
            return sql + " END";
        }
        case Expr::Kind::Subquery: {
            std::vector<ColumnInfo> columns;
            // A subquery used as a value must give one column, so it too goes without kind
            // columns.
            return "(" + selectSql(*e.select, false, columns) + ")";
        }
        case Expr::Kind::Exists: {
            std::vector<ColumnInfo> columns;
            return "EXISTS (" + selectSql(*e.select, false, columns) + ")";
        }
        }
        return "NULL";
    }

    const TableResolver& resolve_;
    std::map<std::string, std::string> spellings_;
    int subqueries_ = 0;
};

}  // namespace

Translation translate(const Select& select, const TableResolver& resolve) { return Translator(resolve).run(select); }

// A filter has no FROM, so the resolver throws as soon as a subquery names a table.
std::string translateCondition(const Expr& condition) {
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit TableResolver.
    const TableResolver noTables = [](const std::string&) -> const TableInfo& {
        throw DatabaseError("Ошибка в фильтре: подзапросы в фильтре не поддерживаются");
    };
    return Translator(noTables).standaloneCondition(condition);
}

}  // namespace terv::workbookdb::sql
