#pragma once
// Statements of the workbook dialect as the parser reads them, and a filter's bare condition:
// enough structure to rewrite them for SQLite, nothing that runs them.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace terv::workbookdb::sql {

struct Select;

struct Expr {
    enum class Kind {
        Number,     // text: the literal as written
        String,     // text: the value
        Null,
        Boolean,    // boolean
        Column,     // qualifier (may be empty) and text: names as written
        Negate,     // - args[0]
        Arithmetic, // args[0] op args[1], op one of + - * / MOD
        Concat,     // args[0] & args[1]
        Compare,    // args[0] op args[1], op one of = <> < > <= >=
        Like,       // args[0] [NOT] LIKE args[1] [ESCAPE args[2]]
        IsNull,     // args[0] IS [NOT] NULL
        InList,     // args[0] [NOT] IN (args[1], …)
        InSelect,   // args[0] [NOT] IN (select)
        Between,    // args[0] [NOT] BETWEEN args[1] AND args[2]
        Not,
        And,
        Or,
        Function,   // text(args…), text(*), text(DISTINCT args…)
        Case,       // CASE [operand] WHEN … THEN … [ELSE …] END
        Subquery,   // (select)
        Exists,     // EXISTS (select)
    };

    Kind kind = Kind::Null;
    std::string text;
    std::string qualifier;
    std::string op;
    bool boolean = false;
    bool negated = false;   // NOT LIKE, IS NOT NULL, NOT IN, NOT BETWEEN
    bool distinct = false;  // count(DISTINCT x)
    bool star = false;      // count(*)
    bool caseHasOperand = false;
    bool caseHasElse = false;  // Case args: [operand] (when, then)… [else]
    std::vector<std::unique_ptr<Expr>> args;
    std::shared_ptr<Select> select;
    std::size_t begin = 0;  // byte offsets of the expression in the statement
    std::size_t end = 0;
    int depth = 1;          // of the tree below, bounded by the parser
};

using ExprPtr = std::unique_ptr<Expr>;

struct FromItem {
    enum class Kind { Table, Subquery, Join };
    Kind kind = Kind::Table;
    std::string name;   // Table: as written
    std::string alias;  // as written; empty when none was given
    std::shared_ptr<Select> select;  // Subquery
    std::string joinType;            // Join: INNER, LEFT, RIGHT, FULL, CROSS
    std::unique_ptr<FromItem> left;
    std::unique_ptr<FromItem> right;
    ExprPtr on;
    bool parenthesized = false;
    std::size_t begin = 0;
};

struct SelectItem {
    enum class Kind { Star, TableStar, Expression };
    Kind kind = Kind::Expression;
    std::string qualifier;  // TableStar
    ExprPtr expr;
    std::string alias;      // as written; empty when none was given
    std::string sourceText; // the expression as written, for naming an unnamed column
    std::size_t begin = 0;
};

struct OrderTerm {
    ExprPtr expr;
    bool descending = false;
};

struct SelectCore {
    bool distinct = false;
    std::optional<std::string> top;  // TOP n, the number as written
    std::vector<SelectItem> items;
    std::vector<std::unique_ptr<FromItem>> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
};

struct Select {
    std::vector<SelectCore> cores;
    std::vector<std::string> compoundOps;  // between cores: UNION, UNION ALL, EXCEPT, INTERSECT
    std::vector<OrderTerm> orderBy;
};

}  // namespace terv::workbookdb::sql
