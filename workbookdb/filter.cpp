#include "workbookdb/filter.h"

#include <charconv>
#include <optional>
#include <unordered_map>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"
#include "workbookdb/semantics.h"
#include "workbookdb/sql_parser.h"
#include "workbookdb/utf8.h"

namespace terv::workbookdb {

namespace {

using sql::Expr;

// A comparison's result is SQLite's 1 or 0, a plain number, as in a statement.
Value truth(std::optional<bool> b) { return b ? Value::number(*b ? 1 : 0) : Value(); }


class Evaluator {
public:
    Evaluator(const std::unordered_map<const Expr*, std::size_t>& fields, const std::vector<Value>& row,
              const platform::LocaleSettings& locale)
        : fields_(fields), row_(row), locale_(locale) {}

    Value eval(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::Number: {
            double d = 0;
            std::from_chars(e.text.data(), e.text.data() + e.text.size(), d);
            return Value::number(d);
        }
        case Expr::Kind::String:
            return e.text.empty() ? Value::emptyText() : Value::text(e.text);
        case Expr::Kind::Null:
            return Value();
        case Expr::Kind::Boolean:
            // A statement's TRUE is SQLite's 1, a plain number; a filter must read it the same,
            // or "x & TRUE" would be "1" in one and «ИСТИНА» in the other.
            return Value::number(e.boolean ? 1 : 0);
        case Expr::Kind::Column:
            return row_[fields_.at(&e)];
        case Expr::Kind::Negate: {
            const auto n = numericValue(eval(*e.args[0]));
            return n ? Value::number(-*n) : Value();
        }
        case Expr::Kind::Arithmetic:
            return arithmetic(e.op, eval(*e.args[0]), eval(*e.args[1]));
        case Expr::Kind::Concat: {
            Value a = eval(*e.args[0]);
            return concatValues(a, eval(*e.args[1]), locale_);
        }
        case Expr::Kind::Compare: {
            Value a = eval(*e.args[0]);
            return truth(compared(e.op, compareValues(a, eval(*e.args[1]))));
        }
        case Expr::Kind::Like: {
            Value v = eval(*e.args[0]);
            Value p = eval(*e.args[1]);
            std::optional<char32_t> escape;
            if (e.args.size() > 2) {
                const std::string text = eval(*e.args[2]).asText(locale_);
                std::size_t pos = 0;
                if (!text.empty()) escape = utf8::next(text, pos);
                if (text.empty() || pos != text.size()) throw DatabaseError("Ошибка в фильтре: после ESCAPE нужен ровно один знак");
            }
            return negate(e.negated, truth(likeMatches(v, p, escape, locale_)));
        }
        case Expr::Kind::IsNull:
            return truth(eval(*e.args[0]).isNull() != e.negated);
        case Expr::Kind::InList: {
            const Value v = eval(*e.args[0]);
            std::optional<bool> any = false;
            for (std::size_t i = 1; i < e.args.size(); ++i) any = orOf(any, compared("=", compareValues(v, eval(*e.args[i]))));
            return negate(e.negated, truth(any));
        }
        case Expr::Kind::Between: {
            const Value v = eval(*e.args[0]);
            const auto low = compared(">=", compareValues(v, eval(*e.args[1])));
            const auto high = compared("<=", compareValues(v, eval(*e.args[2])));
            return negate(e.negated, truth(andOf(low, high)));
        }
        case Expr::Kind::Not:
            return negate(true, eval(*e.args[0]));
        case Expr::Kind::And: {
            const auto a = asCondition(eval(*e.args[0]));
            return truth(andOf(a, asCondition(eval(*e.args[1]))));
        }
        case Expr::Kind::Or: {
            const auto a = asCondition(eval(*e.args[0]));
            return truth(orOf(a, asCondition(eval(*e.args[1]))));
        }
        case Expr::Kind::InSelect:
        case Expr::Kind::Function:
        case Expr::Kind::Case:
        case Expr::Kind::Subquery:
        case Expr::Kind::Exists:
            break;  // refused when the filter was built
        }
        return Value();
    }

private:
    static std::optional<bool> compared(const std::string& op, std::optional<int> order) {
        if (!order) return std::nullopt;
        const int c = *order;
        if (op == "=") return c == 0;
        if (op == "<>") return c != 0;
        if (op == "<") return c < 0;
        if (op == ">") return c > 0;
        if (op == "<=") return c <= 0;
        return c >= 0;
    }
    static std::optional<bool> andOf(std::optional<bool> a, std::optional<bool> b) {
        if ((a && !*a) || (b && !*b)) return false;
        if (!a || !b) return std::nullopt;
        return true;
    }
    static std::optional<bool> orOf(std::optional<bool> a, std::optional<bool> b) {
        if ((a && *a) || (b && *b)) return true;
        if (!a || !b) return std::nullopt;
        return false;
    }
    static Value negate(bool yes, const Value& v) {
        if (!yes) return v;
        const auto c = asCondition(v);
        return c ? truth(!*c) : Value();
    }
    static Value arithmetic(const std::string& op, const Value& a, const Value& b) {
        const auto x = numericValue(a);
        const auto y = numericValue(b);
        if (!x || !y) return Value();
        if (op == "+") return Value::number(*x + *y);
        if (op == "-") return Value::number(*x - *y);
        if (op == "*") return Value::number(*x * *y);
        if (op == "/") return *y == 0 ? Value() : Value::number(*x / *y);
        const auto r = wholeRemainder(*x, *y);
        return r ? Value::number(*r) : Value();
    }

    const std::unordered_map<const Expr*, std::size_t>& fields_;
    const std::vector<Value>& row_;
    const platform::LocaleSettings& locale_;
};

// Binds column names to field positions, and refuses what a filter cannot hold.
void bind(const Expr& e, const std::vector<std::string>& names, std::unordered_map<const Expr*, std::size_t>& out) {
    switch (e.kind) {
    case Expr::Kind::InSelect:
    case Expr::Kind::Subquery:
    case Expr::Kind::Exists:
        throw DatabaseError("Ошибка в фильтре: подзапросы в фильтре не поддерживаются");
    case Expr::Kind::Function:
        throw DatabaseError("Ошибка в фильтре: функции в фильтре не поддерживаются (" + e.text + ")");
    case Expr::Kind::Case:
        throw DatabaseError("Ошибка в фильтре: CASE в фильтре не поддерживается");
    case Expr::Kind::Column: {
        const std::string shown = e.qualifier.empty() ? e.text : e.qualifier + "." + e.text;
        if (!e.qualifier.empty()) throw DatabaseError("Ошибка в фильтре: поле \"" + shown + "\" указано с именем таблицы");
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (equalsIgnoreCase(names[i], e.text)) {
                out.emplace(&e, i);
                return;
            }
        }
        throw DatabaseError("Ошибка в фильтре: поле \"" + shown + "\" не найдено");
    }
    default:
        for (const auto& a : e.args) bind(*a, names, out);
    }
}

}  // namespace

RowFilter::RowFilter(std::string_view text, const std::vector<std::string>& fieldNames, platform::LocaleSettings locale)
    : locale_(std::move(locale)) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    try {
        expr_ = sql::parseExpression(text);
    } catch (const DatabaseError& e) {
        throw DatabaseError(std::string("Ошибка в фильтре «") + std::string(text) + "»: " + e.what());
    }
    bind(*expr_, fieldNames, fieldIndex_);
}

RowFilter::~RowFilter() = default;
RowFilter::RowFilter(RowFilter&&) noexcept = default;
RowFilter& RowFilter::operator=(RowFilter&&) noexcept = default;

bool RowFilter::matches(const std::vector<Value>& row) const {
    if (!expr_) return true;
    Evaluator evaluator(fieldIndex_, row, locale_);
    const auto c = asCondition(evaluator.eval(*expr_));
    return c && *c;
}

}  // namespace terv::workbookdb
