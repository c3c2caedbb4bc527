#include "workbookdb/formulas/biff_formula_parser.h"

#include "workbookdb/formats/biff/code_page.h"
#include "workbookdb/formats/biff/strings.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace terv::formulas {

namespace {

using formats::formulas::kMaxFormulaDepth;
using formats::formulas::kMaxFormulaNodes;

// A built-in function: its BIFF number, its name, and how many arguments it takes when a
// ptgFunc calls it (kVariable: only ever called by ptgFuncVar, which says how many).
struct BuiltIn {
    std::uint16_t index;
    const char* name;
    std::int8_t arguments;
};
constexpr std::int8_t kVariable = -1;

constexpr BuiltIn kBuiltIns[] = {
    {0, "COUNT", kVariable},        {1, "IF", kVariable},           {2, "ISNA", 1},
    {3, "ISERROR", 1},              {4, "SUM", kVariable},          {5, "AVERAGE", kVariable},
    {6, "MIN", kVariable},          {7, "MAX", kVariable},          {8, "ROW", kVariable},
    {9, "COLUMN", kVariable},       {10, "NA", 0},                  {11, "NPV", kVariable},
    {12, "STDEV", kVariable},       {13, "DOLLAR", kVariable},      {14, "FIXED", kVariable},
    {15, "SIN", 1},                 {16, "COS", 1},                 {17, "TAN", 1},
    {18, "ATAN", 1},                {19, "PI", 0},                  {20, "SQRT", 1},
    {21, "EXP", 1},                 {22, "LN", 1},                  {23, "LOG10", 1},
    {24, "ABS", 1},                 {25, "INT", 1},                 {26, "SIGN", 1},
    {27, "ROUND", 2},               {28, "LOOKUP", kVariable},      {29, "INDEX", kVariable},
    {30, "REPT", 2},                {31, "MID", 3},                 {32, "LEN", 1},
    {33, "VALUE", 1},               {34, "TRUE", 0},                {35, "FALSE", 0},
    {36, "AND", kVariable},         {37, "OR", kVariable},          {38, "NOT", 1},
    {39, "MOD", 2},                 {40, "DCOUNT", 3},              {41, "DSUM", 3},
    {42, "DAVERAGE", 3},            {43, "DMIN", 3},                {44, "DMAX", 3},
    {45, "DSTDEV", 3},              {46, "VAR", kVariable},         {47, "DVAR", 3},
    {48, "TEXT", 2},                {49, "LINEST", kVariable},      {50, "TREND", kVariable},
    {51, "LOGEST", kVariable},      {52, "GROWTH", kVariable},      {56, "PV", kVariable},
    {57, "FV", kVariable},          {58, "NPER", kVariable},        {59, "PMT", kVariable},
    {60, "RATE", kVariable},        {61, "MIRR", 3},                {62, "IRR", kVariable},
    {63, "RAND", 0},                {64, "MATCH", kVariable},       {65, "DATE", 3},
    {66, "TIME", 3},                {67, "DAY", 1},                 {68, "MONTH", 1},
    {69, "YEAR", 1},                {70, "WEEKDAY", kVariable},     {71, "HOUR", 1},
    {72, "MINUTE", 1},              {73, "SECOND", 1},              {74, "NOW", 0},
    {75, "AREAS", 1},               {76, "ROWS", 1},                {77, "COLUMNS", 1},
    {78, "OFFSET", kVariable},      {82, "SEARCH", kVariable},      {83, "TRANSPOSE", 1},
    {86, "TYPE", 1},                {97, "ATAN2", 2},               {98, "ASIN", 1},
    {99, "ACOS", 1},                {100, "CHOOSE", kVariable},     {101, "HLOOKUP", kVariable},
    {102, "VLOOKUP", kVariable},    {105, "ISREF", 1},              {109, "LOG", kVariable},
    {111, "CHAR", 1},               {112, "LOWER", 1},              {113, "UPPER", 1},
    {114, "PROPER", 1},             {115, "LEFT", kVariable},       {116, "RIGHT", kVariable},
    {117, "EXACT", 2},              {118, "TRIM", 1},               {119, "REPLACE", 4},
    {120, "SUBSTITUTE", kVariable}, {121, "CODE", 1},               {124, "FIND", kVariable},
    {125, "CELL", kVariable},       {126, "ISERR", 1},              {127, "ISTEXT", 1},
    {128, "ISNUMBER", 1},           {129, "ISBLANK", 1},            {130, "T", 1},
    {131, "N", 1},                  {140, "DATEVALUE", 1},          {141, "TIMEVALUE", 1},
    {142, "SLN", 3},                {143, "SYD", 4},                {144, "DDB", kVariable},
    {148, "INDIRECT", kVariable},   {162, "CLEAN", 1},              {163, "MDETERM", 1},
    {164, "MINVERSE", 1},           {165, "MMULT", 2},              {167, "IPMT", kVariable},
    {168, "PPMT", kVariable},       {169, "COUNTA", kVariable},     {183, "PRODUCT", kVariable},
    {184, "FACT", 1},               {189, "DPRODUCT", 3},           {190, "ISNONTEXT", 1},
    {193, "STDEVP", kVariable},     {194, "VARP", kVariable},       {195, "DSTDEVP", 3},
    {196, "DVARP", 3},              {197, "TRUNC", kVariable},      {198, "ISLOGICAL", 1},
    {199, "DCOUNTA", 3},            {204, "USDOLLAR", kVariable},   {205, "FINDB", kVariable},
    {206, "SEARCHB", kVariable},    {207, "REPLACEB", 4},           {208, "LEFTB", kVariable},
    {209, "RIGHTB", kVariable},     {210, "MIDB", 3},               {211, "LENB", 1},
    {212, "ROUNDUP", 2},            {213, "ROUNDDOWN", 2},          {214, "ASC", 1},
    {215, "DBCS", 1},               {216, "RANK", kVariable},       {219, "ADDRESS", kVariable},
    {220, "DAYS360", kVariable},    {221, "TODAY", 0},              {222, "VDB", kVariable},
    {227, "MEDIAN", kVariable},     {228, "SUMPRODUCT", kVariable}, {229, "SINH", 1},
    {230, "COSH", 1},               {231, "TANH", 1},               {232, "ASINH", 1},
    {233, "ACOSH", 1},              {234, "ATANH", 1},              {235, "DGET", 3},
    {244, "INFO", 1},               {247, "DB", kVariable},         {252, "FREQUENCY", 2},
    {261, "ERROR.TYPE", 1},         {269, "AVEDEV", kVariable},     {270, "BETADIST", kVariable},
    {271, "GAMMALN", 1},            {272, "BETAINV", kVariable},    {273, "BINOMDIST", 4},
    {274, "CHIDIST", 2},            {275, "CHIINV", 2},             {276, "COMBIN", 2},
    {277, "CONFIDENCE", 3},         {278, "CRITBINOM", 3},          {279, "EVEN", 1},
    {280, "EXPONDIST", 3},          {281, "FDIST", 3},              {282, "FINV", 3},
    {283, "FISHER", 1},             {284, "FISHERINV", 1},          {285, "FLOOR", 2},
    {286, "GAMMADIST", 4},          {287, "GAMMAINV", 3},           {288, "CEILING", 2},
    {289, "HYPGEOMDIST", 4},        {290, "LOGNORMDIST", 3},        {291, "LOGINV", 3},
    {292, "NEGBINOMDIST", 3},       {293, "NORMDIST", 4},           {294, "NORMSDIST", 1},
    {295, "NORMINV", 3},            {296, "NORMSINV", 1},           {297, "STANDARDIZE", 3},
    {298, "ODD", 1},                {299, "PERMUT", 2},             {300, "POISSON", 3},
    {301, "TDIST", 3},              {302, "WEIBULL", 4},            {303, "SUMXMY2", 2},
    {304, "SUMX2MY2", 2},           {305, "SUMX2PY2", 2},           {306, "CHITEST", 2},
    {307, "CORREL", 2},             {308, "COVAR", 2},              {309, "FORECAST", 3},
    {310, "FTEST", 2},              {311, "INTERCEPT", 2},          {312, "PEARSON", 2},
    {313, "RSQ", 2},                {314, "STEYX", 2},              {315, "SLOPE", 2},
    {316, "TTEST", 4},              {317, "PROB", kVariable},       {318, "DEVSQ", kVariable},
    {319, "GEOMEAN", kVariable},    {320, "HARMEAN", kVariable},    {321, "SUMSQ", kVariable},
    {322, "KURT", kVariable},       {323, "SKEW", kVariable},       {324, "ZTEST", kVariable},
    {325, "LARGE", 2},              {326, "SMALL", 2},              {327, "QUARTILE", 2},
    {328, "PERCENTILE", 2},         {329, "PERCENTRANK", kVariable}, {330, "MODE", kVariable},
    {331, "TRIMMEAN", 2},           {332, "TINV", 2},               {336, "CONCATENATE", kVariable},
    {337, "POWER", 2},              {342, "RADIANS", 1},            {343, "DEGREES", 1},
    {344, "SUBTOTAL", kVariable},   {345, "SUMIF", kVariable},      {346, "COUNTIF", 2},
    {347, "COUNTBLANK", 1},         {350, "ISPMT", 4},              {351, "DATEDIF", 3},
    {352, "DATESTRING", 1},         {353, "NUMBERSTRING", 2},       {354, "ROMAN", kVariable},
    {358, "GETPIVOTDATA", kVariable}, {359, "HYPERLINK", kVariable}, {360, "PHONETIC", 1},
    {361, "AVERAGEA", kVariable},   {362, "MAXA", kVariable},       {363, "MINA", kVariable},
    {364, "STDEVPA", kVariable},    {365, "VARPA", kVariable},      {366, "STDEVA", kVariable},
    {367, "VARA", kVariable},
};

// The BIFF number a user-defined or add-in function is called by: its first argument is the
// function's name.
constexpr std::uint16_t kExternalFunction = 255;

// Each number's place in the list, or -1: a function is looked up for every call of one, by the
// parser and the scan of references alike.
constexpr auto kBuiltInAt = [] {
    std::array<std::int16_t, std::end(kBuiltIns)[-1].index + 1> at{};
    at.fill(-1);
    for (std::size_t i = 0; i < std::size(kBuiltIns); ++i) at[kBuiltIns[i].index] = static_cast<std::int16_t>(i);
    return at;
}();

const BuiltIn* builtIn(std::uint16_t index) {
    return index < kBuiltInAt.size() && kBuiltInAt[index] >= 0 ? &kBuiltIns[kBuiltInAt[index]] : nullptr;
}

// Why a formula is not computed, as the user reads it.
constexpr std::string_view kDamaged = "формула в файле повреждена";
constexpr std::string_view kTooLarge = "формула слишком сложна";

std::optional<ErrorKind> biffError(std::uint8_t code) {
    switch (code) {
    case 0x00: return ErrorKind::Null;
    case 0x07: return ErrorKind::Div0;
    case 0x0F: return ErrorKind::Value;
    case 0x17: return ErrorKind::Ref;
    case 0x1D: return ErrorKind::Name;
    case 0x24: return ErrorKind::Num;
    case 0x2A: return ErrorKind::NA;
    case 0x2B: return ErrorKind::GettingData;
    default: return std::nullopt;
    }
}

// Bytes read forward with every length checked; a read past the end marks the reader failed
// and gives zeros, and the parser stops at the next token.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    bool failed() const { return failed_; }
    bool atEnd() const { return at_ >= bytes_.size(); }
    std::size_t left() const { return failed_ ? 0 : bytes_.size() - at_; }

    std::uint8_t u8() {
        if (!has(1)) return 0;
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::uint16_t u16() {
        if (!has(2)) return 0;
        const auto v = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes_[at_]) | static_cast<std::uint8_t>(bytes_[at_ + 1]) << 8);
        at_ += 2;
        return v;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    double f64() {
        if (!has(8)) return 0;
        double v;
        std::memcpy(&v, bytes_.data() + at_, sizeof v);
        at_ += 8;
        return v;
    }
    void skip(std::size_t count) {
        if (has(count)) at_ += count;
    }
    std::string_view take(std::size_t count) {
        if (!has(count)) return {};
        const std::string_view piece = bytes_.substr(at_, count);
        at_ += count;
        return piece;
    }

private:
    bool has(std::size_t count) {
        if (failed_ || bytes_.size() - at_ < count) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// The operands of the reference and name tokens, read alike for the tree and for the scan of
// what a formula reaches.

// A row and a column as the token writes them, resolved: BIFF8 a 16-bit row and a column whose
// top bits say which parts are relative; BIFF5 the flags on the row and a one-byte column. In
// a shared formula (the N tokens) a relative part is an offset from the formula's cell.
CellPoint resolve(const BiffFormulaSource& source, std::uint32_t row, std::uint32_t col, bool rowRelative, bool colRelative, bool offsets) {
    // The sheet of the format: offsets wrap around it, as Excel reads them.
    const std::uint32_t rowsOfSheet = source.biff5 ? 16384 : 65536;
    constexpr std::uint32_t colsOfSheet = 256;
    CellPoint p;
    p.rowAbsolute = !rowRelative;
    p.colAbsolute = !colRelative;
    if (offsets && rowRelative) {
        const std::int32_t offset = source.biff5 ? static_cast<std::int32_t>(row << 18) >> 18 : static_cast<std::int16_t>(row);
        row = static_cast<std::uint32_t>((static_cast<std::int64_t>(source.row) + offset) & (rowsOfSheet - 1));
    }
    if (offsets && colRelative) {
        const std::int32_t offset = static_cast<std::int8_t>(col & 0xFF);
        col = static_cast<std::uint32_t>((static_cast<std::int64_t>(source.col) + offset) & (colsOfSheet - 1));
    }
    p.row = row;
    p.col = std::min<std::uint32_t>(col, colsOfSheet - 1);
    return p;
}

CellPoint readPoint(Bytes& tokens, const BiffFormulaSource& source, bool offsets) {
    std::uint32_t row, col;
    bool rowRelative, colRelative;
    if (source.biff5) {
        const std::uint16_t r = tokens.u16();
        rowRelative = (r & 0x8000) != 0;
        colRelative = (r & 0x4000) != 0;
        row = r & 0x3FFF;
        col = tokens.u8();
    } else {
        row = tokens.u16();
        const std::uint16_t c = tokens.u16();
        rowRelative = (c & 0x8000) != 0;
        colRelative = (c & 0x4000) != 0;
        col = c & 0x3FFF;
    }
    return resolve(source, row, col, rowRelative, colRelative, offsets);
}

// An area's corners, both rows first, then both columns, made a reference's rectangle: its
// corners in order, each keeping whether it is relative (as the suites order them), and
// whether it runs over the whole sheet.
void readArea(Bytes& tokens, const BiffFormulaSource& source, bool offsets, Reference& ref) {
    std::uint32_t rows[2], cols[2];
    bool rowRelative[2], colRelative[2];
    if (source.biff5) {
        for (int i = 0; i < 2; ++i) {
            const std::uint16_t r = tokens.u16();
            rowRelative[i] = (r & 0x8000) != 0;
            colRelative[i] = (r & 0x4000) != 0;
            rows[i] = r & 0x3FFF;
        }
        for (auto& c : cols) c = tokens.u8();
    } else {
        for (auto& r : rows) r = tokens.u16();
        for (int i = 0; i < 2; ++i) {
            const std::uint16_t c = tokens.u16();
            rowRelative[i] = (c & 0x8000) != 0;
            colRelative[i] = (c & 0x4000) != 0;
            cols[i] = c & 0x3FFF;
        }
    }
    CellPoint first = resolve(source, rows[0], cols[0], rowRelative[0], colRelative[0], offsets);
    CellPoint last = resolve(source, rows[1], cols[1], rowRelative[1], colRelative[1], offsets);
    // Whole columns and whole rows are written as areas that run over the sheet.
    const std::uint32_t lastRowOfSheet = source.biff5 ? 16383 : 65535;
    ref.wholeColumns = first.row == 0 && last.row == lastRowOfSheet && first.rowAbsolute && last.rowAbsolute;
    ref.wholeRows = first.col == 0 && last.col == 255 && first.colAbsolute && last.colAbsolute && !ref.wholeColumns;
    if (first.row > last.row) {
        std::swap(first.row, last.row);
        std::swap(first.rowAbsolute, last.rowAbsolute);
    }
    if (first.col > last.col) {
        std::swap(first.col, last.col);
        std::swap(first.colAbsolute, last.colAbsolute);
    }
    ref.first = first;
    ref.last = last;
}

// Which sheets a 3-D reference names: through the external sheets (BIFF8), or its own first
// and last sheet when it points into this workbook (BIFF5). A deleted sheet gives #REF!.
enum class Sheets { Found, Deleted, OtherBook, Damaged };
Sheets readSheets(Bytes& tokens, const BiffFormulaSource& source, const formats::FormulaContext& context, std::int32_t& first,
                  std::int32_t& last) {
    if (source.biff5) {
        const std::int16_t externIndex = tokens.i16();
        tokens.skip(8);
        const std::int16_t firstTab = tokens.i16();
        const std::int16_t lastTab = tokens.i16();
        if (externIndex >= 0) return Sheets::OtherBook;
        const auto at = [&context](std::int16_t tab) {
            return tab >= 0 && static_cast<std::size_t>(tab) < context.sheetOfPosition.size() ? context.sheetOfPosition[static_cast<std::size_t>(tab)]
                                                                                              : formats::ExternalSheets::kNoSheet;
        };
        first = at(firstTab);
        last = at(lastTab);
    } else {
        const std::uint16_t index = tokens.u16();
        if (index >= context.externalSheets.size()) return Sheets::Damaged;
        const formats::ExternalSheets& entry = context.externalSheets[index];
        if (entry.book != formats::ExternalSheets::Book::This) return Sheets::OtherBook;
        first = entry.firstSheet;
        last = entry.lastSheet;
    }
    if (first == formats::ExternalSheets::kNoSheet || last == formats::ExternalSheets::kNoSheet) return Sheets::Deleted;
    return Sheets::Found;
}

// The bytes after a token that gives #REF! (ptgRefErr, ptgAreaErr and their 3-D twins).
std::size_t referenceErrorBytes(std::uint8_t base, bool biff5) {
    switch (base) {
    case 0x2A: return biff5 ? 3 : 4;
    case 0x2B: return biff5 ? 6 : 8;
    case 0x3C: return biff5 ? 17 : 6;
    default: return biff5 ? 20 : 10;  // 0x3D
    }
}

// The bytes after a memory token, which only says what its expression gave when last calculated
// (the expression follows it and is computed all the same).
std::size_t memoryTokenBytes(std::uint8_t base) { return base <= 0x28 ? 6 : 2; }

// ptgName: a name of this workbook by its place among all its names, from 1; empty with why
// set for a name no formula can use.
const formats::FormulaName* ownName(const formats::FormulaContext& context, std::uint16_t index, std::string_view& why) {
    if (index == 0 || index > context.names.size()) {
        why = kDamaged;
        return nullptr;
    }
    const formats::FormulaName& n = context.names[index - 1];
    if (n.builtIn || n.name.empty()) {
        why = "формула ссылается на служебное имя";
        return nullptr;
    }
    return &n;
}

// ptgNameX of BIFF8: the sheets entry, then the name; only one of this workbook's own is followed.
bool ownExternalName(Bytes& tokens, const formats::FormulaContext& context, std::uint16_t& nameIndex) {
    const std::uint16_t sheetIndex = tokens.u16();
    nameIndex = tokens.u16();
    tokens.skip(2);
    return sheetIndex < context.externalSheets.size() && context.externalSheets[sheetIndex].book == formats::ExternalSheets::Book::This;
}

// The bytes of ptgStr: a count of characters, BIFF8 a flag of two bytes a character.
struct ShortString {
    std::string_view raw;
    std::size_t count = 0;
    bool wide = false;
};
ShortString readShortString(Bytes& tokens, bool biff5) {
    ShortString s;
    s.count = tokens.u8();
    s.wide = !biff5 && (tokens.u8() & 0x01) != 0;
    s.raw = tokens.take(s.count * (s.wide ? 2 : 1));
    return s;
}

class Parser {
public:
    Parser(const BiffFormulaSource& source, const formats::FormulaContext& context)
        : source_(source), context_(context), tokens_(source.bytes.substr(0, std::min<std::size_t>(source.tokenBytes, source.bytes.size()))),
          extra_(source.bytes.substr(std::min<std::size_t>(source.tokenBytes, source.bytes.size()))) {}

    // The tree, in the room the thread reuses: valid until the next parse on this thread.
    Formula& build() {
        const auto stopped = [this](Formula f) -> Formula& { return formula_ = std::move(f); };
        if (source_.tokenBytes > source_.bytes.size() || source_.tokenBytes == 0) return stopped(Formula::notComputable(kDamaged));
        while (!tokens_.atEnd()) {
            if (!token()) return stopped(std::move(stop_));
            if (tokens_.failed() || extra_.failed()) return stopped(Formula::notComputable(kDamaged));
            if (formula_.nodeCount() > kMaxFormulaNodes) return stopped(Formula::notComputable(kTooLarge));
        }
        if (stack_.size() != 1) return stopped(Formula::notComputable(kDamaged));
        formula_.setRoot(stack_.back());
        return formula_;
    }

    Formula run() { return Formula(build()); }

private:
    // A token; false when parsing ends here with stop_ as the formula.
    bool token() {
        const std::uint8_t ptg = tokens_.u8();
        if (ptg >= 0x20) return operand(static_cast<std::uint8_t>((ptg & 0x1F) | 0x20));
        switch (ptg) {
        case 0x01:  // ptgExp: the mark of a shared or array formula, read by the workbook's reader
        case 0x02:  // ptgTbl: a cell of a what-if data table
            return fail("ячейка таблицы подстановки или неразрешённая общая формула");
        case 0x03: return binary(Op::Add);
        case 0x04: return binary(Op::Subtract);
        case 0x05: return binary(Op::Multiply);
        case 0x06: return binary(Op::Divide);
        case 0x07: return binary(Op::Power);
        case 0x08: return binary(Op::Concat);
        case 0x09: return binary(Op::Less);
        case 0x0A: return binary(Op::LessEqual);
        case 0x0B: return binary(Op::Equal);
        case 0x0C: return binary(Op::GreaterEqual);
        case 0x0D: return binary(Op::Greater);
        case 0x0E: return binary(Op::NotEqual);
        case 0x0F: return binary(Op::Intersection);
        case 0x10: return binary(Op::Union);
        case 0x11: return binary(Op::Range);
        case 0x12: return unary(Op::Plus, false);
        case 0x13: return unary(Op::Negate, false);
        case 0x14: return unary(Op::Percent, true);
        case 0x15: return true;  // ptgParen: the tree keeps the order without it
        case 0x16: return push(formula_.addMissing());
        case 0x17: return push(formula_.addText(shortString()));
        case 0x18: return fail("формула использует возможность, которая не поддерживается");  // ptgExtended
        case 0x19: return attribute();
        case 0x1C: {
            const auto error = biffError(tokens_.u8());
            if (!error) return fail(kDamaged);
            return push(formula_.addError(*error));
        }
        case 0x1D: return push(formula_.addBoolean(tokens_.u8() != 0));
        case 0x1E: return push(formula_.addNumber(tokens_.u16()));
        case 0x1F: return push(formula_.addNumber(tokens_.f64()));
        default: return fail(kDamaged);
        }
    }

    // The tokens of 0x20 and above, their class (reference, value, array) put aside.
    bool operand(std::uint8_t base) {
        const bool b5 = source_.biff5;
        switch (base) {
        case 0x20:  // ptgArray: its values lie in the extra data
            tokens_.skip(7);
            return arrayConstant();
        case 0x21: {  // ptgFunc
            const std::uint16_t index = tokens_.u16();
            const BuiltIn* f = builtIn(index);
            if (!f || f->arguments == kVariable) return fail("функция с номером " + std::to_string(index) + " не поддерживается");
            return function(f->name, static_cast<std::size_t>(f->arguments));
        }
        case 0x22: {  // ptgFuncVar
            const std::size_t count = tokens_.u8() & 0x7F;
            const std::uint16_t index = tokens_.u16() & 0x7FFF;
            if (index == kExternalFunction) return namedFunction(count);
            const BuiltIn* f = builtIn(index);
            if (!f) return fail("функция с номером " + std::to_string(index) + " не поддерживается");
            return function(f->name, count);
        }
        case 0x23: {  // ptgName
            const std::uint16_t index = tokens_.u16();
            tokens_.skip(b5 ? 12 : 2);
            return name(index);
        }
        case 0x24: return cellReference(false, false);
        case 0x25: return areaReference(false, false);
        case 0x26:  // ptgMemArea: the areas its expression gave when last calculated, then the expression
            tokens_.skip(memoryTokenBytes(base));
            return skipMemAreas();
        case 0x27:  // ptgMemErr, ptgMemNoMem
        case 0x28:
        case 0x29:  // ptgMemFunc
        case 0x2E:  // ptgMemAreaN
        case 0x2F:  // ptgMemNoMemN
            tokens_.skip(memoryTokenBytes(base));
            return true;
        case 0x2A:  // ptgRefErr, ptgAreaErr, ptgRefErr3d, ptgAreaErr3d
        case 0x2B:
        case 0x3C:
        case 0x3D:
            tokens_.skip(referenceErrorBytes(base, b5));
            return push(formula_.addError(ErrorKind::Ref));
        case 0x2C: return cellReference(true, false);
        case 0x2D: return areaReference(true, false);
        case 0x39: return externalName();
        case 0x3A: return cellReference(false, true);
        case 0x3B: return areaReference(false, true);
        default: return fail(kDamaged);
        }
    }

    bool attribute() {
        const std::uint8_t kind = tokens_.u8();
        const std::uint16_t data = tokens_.u16();
        if (kind & 0x04) {
            // CHOOSE: a jump table of one more entry than it has choices, passed over; the
            // ptgFuncVar after the choices does the choosing.
            tokens_.skip((std::size_t{data} + 1) * 2);
            return true;
        }
        if (kind & 0x10) {
            // SUM of the one argument on the stack.
            return function("SUM", 1);
        }
        // Volatile, IF and skip jumps, spaces and line breaks: the tree needs none of them.
        return true;
    }

    bool arrayConstant() {
        const std::size_t cols = std::size_t{extra_.u8()} + 1;
        const std::size_t rows = std::size_t{extra_.u16()} + 1;
        if (extra_.failed()) return fail(kDamaged);
        // Every value takes nine bytes at least: no array is larger than the bytes there are.
        if (rows * cols > extra_.left() / 9 + 1 || rows * cols > kMaxFormulaNodes) return fail(kDamaged);
        std::vector<NodeId> values;
        values.reserve(rows * cols);
        for (std::size_t i = 0; i < rows * cols; ++i) {
            const std::uint8_t type = extra_.u8();
            switch (type) {
            case 0x00:
                extra_.skip(8);
                values.push_back(formula_.addMissing());
                break;
            case 0x01:
                values.push_back(formula_.addNumber(extra_.f64()));
                break;
            case 0x02:
                values.push_back(formula_.addText(longString()));
                break;
            case 0x04:
                values.push_back(formula_.addBoolean(extra_.u8() != 0));
                extra_.skip(7);
                break;
            case 0x10: {
                const auto error = biffError(extra_.u8());
                extra_.skip(7);
                if (!error) return fail(kDamaged);
                values.push_back(formula_.addError(*error));
                break;
            }
            default:
                return fail(kDamaged);
            }
            if (extra_.failed()) return fail(kDamaged);
        }
        if (cols > 0xFFFF) return fail(kDamaged);
        return push(formula_.addArray(static_cast<std::uint32_t>(rows), static_cast<std::uint16_t>(cols), values));
    }

    // The areas a ptgMemArea keeps in the extra data: a count, then each area.
    bool skipMemAreas() {
        const std::size_t count = extra_.u16();
        extra_.skip(count * (source_.biff5 ? 6 : 8));
        return !extra_.failed() || fail(kDamaged);
    }

    // ptgStr: a short string of the token stream.
    std::string shortString() {
        const ShortString s = readShortString(tokens_, source_.biff5);
        return source_.biff5 ? decodeBytes(s.raw) : decodeCharacters(tokens_, s.raw, s.count, s.wide);
    }
    // A string value of an array constant.
    std::string longString() {
        if (source_.biff5) return decodeBytes(extra_.take(extra_.u8()));
        const std::size_t count = extra_.u16();
        const bool wide = (extra_.u8() & 0x01) != 0;
        return decodeCharacters(extra_, extra_.take(count * (wide ? 2 : 1)), count, wide);
    }
    // One byte a character (the low byte of UTF-16) or UTF-16LE, as every BIFF8 text; `raw`
    // taken from `bytes`.
    static std::string decodeCharacters(const Bytes& bytes, std::string_view raw, std::size_t count, bool wide) {
        if (bytes.failed()) return {};
        std::u16string units(count, u'\0');
        for (std::size_t i = 0; i < count; ++i)
            units[i] = wide ? static_cast<char16_t>(static_cast<std::uint8_t>(raw[2 * i]) | static_cast<std::uint8_t>(raw[2 * i + 1]) << 8)
                            : static_cast<char16_t>(static_cast<std::uint8_t>(raw[i]));
        return formats::utf16ToUtf8(units);
    }
    std::string decodeBytes(std::string_view raw) {
        if (raw.empty()) return {};
        try {
            if (!codePage_) codePage_ = std::make_unique<formats::biff::CodePageText>(context_.codePage ? context_.codePage : formats::biff::kCyrillicCodePage);
            return codePage_->decode(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
        } catch (const formats::FormatError&) {
            return formats::biff::cp1251ToUtf8(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
        }
    }

    // The sheets of a 3-D reference; false, with stop_ set, for another workbook or damage.
    bool threeDSheets(Reference& ref, Sheets& found) {
        std::int32_t first = 0, last = 0;
        found = readSheets(tokens_, source_, context_, first, last);
        if (found == Sheets::OtherBook) return fail("ссылка на другую книгу");
        if (found == Sheets::Damaged) return fail(kDamaged);
        if (found == Sheets::Deleted) return true;
        ref.sheet.kind = SheetKind::Index;
        ref.sheet.index = static_cast<std::uint32_t>(first);
        if (last != first) {
            ref.lastSheet.kind = SheetKind::Index;
            ref.lastSheet.index = static_cast<std::uint32_t>(last);
        }
        return true;
    }

    bool cellReference(bool offsets, bool threeD) {
        Reference ref;
        Sheets found = Sheets::Found;
        if (threeD && !threeDSheets(ref, found)) return false;
        ref.first = ref.last = readPoint(tokens_, source_, offsets);
        if (found == Sheets::Deleted) return push(formula_.addError(ErrorKind::Ref));
        return push(formula_.addReference(ref));
    }

    bool areaReference(bool offsets, bool threeD) {
        Reference ref;
        Sheets found = Sheets::Found;
        if (threeD && !threeDSheets(ref, found)) return false;
        readArea(tokens_, source_, offsets, ref);
        if (found == Sheets::Deleted) return push(formula_.addError(ErrorKind::Ref));
        return push(formula_.addReference(ref));
    }

    // ptgName: a name of this workbook by its place among all its names, from 1.
    bool name(std::uint16_t index) {
        std::string_view why;
        const formats::FormulaName* n = ownName(context_, index, why);
        if (!n) return fail(why);
        SheetSpec scope;
        if (n->sheet) {
            scope.kind = SheetKind::Index;
            scope.index = static_cast<std::uint32_t>(*n->sheet);
        }
        return push(formula_.addName(n->name, scope));
    }

    // ptgNameX: a name of another workbook or of the add-ins, or (BIFF8) one of this
    // workbook's own through its external sheets.
    bool externalName() {
        if (source_.biff5) {
            tokens_.skip(24);
            return tokens_.failed() ? fail(kDamaged) : fail("ссылка на имя другой книги");
        }
        std::uint16_t nameIndex = 0;
        const bool own = ownExternalName(tokens_, context_, nameIndex);
        if (tokens_.failed()) return fail(kDamaged);
        return own ? name(nameIndex) : fail("ссылка на имя другой книги или надстройки");
    }

    // ptgFuncVar 255: a function called by name, its first argument the name. Functions newer
    // than the format (IFERROR, SUMIFS, COUNTIFS, IFNA, XOR) are saved so, their names
    // ("_xlfn.IFERROR") among the workbook's names; so are macro and add-in functions.
    bool namedFunction(std::size_t count) {
        if (count == 0 || count > stack_.size()) return fail(kDamaged);
        const std::size_t at = stack_.size() - count;
        const Node& first = formula_.node(stack_[at]);
        if (first.kind != NodeKind::Name) return fail("функция надстройки или макроса не поддерживается");
        const std::string name(formula_.text(first));
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
        return function(name, count - 1);
    }

    bool function(std::string_view name, std::size_t count) {
        if (count > stack_.size()) return fail(kDamaged);
        const NodeId call = formula_.addFunction(name, std::span<const NodeId>(stack_.data() + (stack_.size() - count), count));
        stack_.resize(stack_.size() - count);
        return push(call);
    }

    bool binary(Op op) {
        if (stack_.size() < 2) return fail(kDamaged);
        const NodeId right = stack_.back();
        stack_.pop_back();
        const NodeId left = stack_.back();
        stack_.pop_back();
        return push(formula_.addBinary(op, left, right));
    }

    bool unary(Op op, bool postfix) {
        if (stack_.empty()) return fail(kDamaged);
        const NodeId operand = stack_.back();
        stack_.pop_back();
        return push(postfix ? formula_.addPostfix(op, operand) : formula_.addUnary(op, operand));
    }

    // The tree counts how deep evaluating a node recurses (a chain A1+A2+… of any length is
    // evaluated in a loop): the bound is on that.
    bool push(NodeId id) {
        if (tokens_.failed() || extra_.failed()) return fail(kDamaged);
        if (formula_.node(id).depth > static_cast<std::uint32_t>(kMaxFormulaDepth)) return fail(kTooLarge);
        stack_.push_back(id);
        return true;
    }

    bool fail(std::string_view why) {
        stop_ = Formula::notComputable(why);
        return false;
    }

    const BiffFormulaSource& source_;
    const formats::FormulaContext& context_;
    Bytes tokens_;
    Bytes extra_;
    // Built where the last formula was, as the text parsers build: the room of one serves
    // the next, and what is handed out is a copy of its own size.
    struct Scratch {
        Formula formula;
        std::vector<NodeId> stack;
    };
    static Scratch& scratch() {
        thread_local Scratch s;
        s.formula.clear();
        s.stack.clear();
        return s;
    }
    Scratch& scratch_ = scratch();
    Formula& formula_ = scratch_.formula;
    Formula stop_;
    std::vector<NodeId>& stack_ = scratch_.stack;
    std::unique_ptr<formats::biff::CodePageText> codePage_;
};

// The walk of the tokens the parser makes, keeping of each only what it reaches and how many
// values stand on the stack: the cost of a formula's references without the cost of its tree.
class Scanner {
public:
    Scanner(const BiffFormulaSource& source, const formats::FormulaContext& context, std::vector<BiffScannedReference>& out)
        : source_(source), context_(context), tokens_(source.bytes.substr(0, std::min<std::size_t>(source.tokenBytes, source.bytes.size()))),
          out_(out) {}

    bool run() {
        out_.clear();
        if (source_.tokenBytes > source_.bytes.size() || source_.tokenBytes == 0) return false;
        while (!tokens_.atEnd())
            if (!token() || tokens_.failed()) return false;
        return stack_ == 1;
    }

private:
    bool token() {
        const std::uint8_t ptg = tokens_.u8();
        if (ptg >= 0x20) return operand(static_cast<std::uint8_t>((ptg & 0x1F) | 0x20));
        if (ptg >= 0x03 && ptg <= 0x11) return takes(2, 1);  // the binary operators
        switch (ptg) {
        case 0x12:  // the unary operators
        case 0x13:
        case 0x14: return takes(1, 1);
        case 0x15: return true;
        case 0x16: return takes(0, 1);
        case 0x17: readShortString(tokens_, source_.biff5); return takes(0, 1);
        case 0x19: {
            const std::uint8_t kind = tokens_.u8();
            const std::uint16_t data = tokens_.u16();
            if (kind & 0x04) tokens_.skip((std::size_t{data} + 1) * 2);
            else if (kind & 0x10) return takes(1, 1);
            return true;
        }
        case 0x1C: return biffError(tokens_.u8()) && takes(0, 1);
        case 0x1D: tokens_.skip(1); return takes(0, 1);
        case 0x1E: tokens_.skip(2); return takes(0, 1);
        case 0x1F: tokens_.skip(8); return takes(0, 1);
        default: return false;  // ptgExp, ptgTbl, ptgExtended, and what is no token
        }
    }

    bool operand(std::uint8_t base) {
        const bool b5 = source_.biff5;
        switch (base) {
        case 0x20: tokens_.skip(7); return takes(0, 1);  // its values lie in the extra data, no reference among them
        case 0x21: {
            const BuiltIn* f = builtIn(tokens_.u16());
            return f && f->arguments != kVariable && takes(static_cast<std::size_t>(f->arguments), 1);
        }
        case 0x22: {
            const std::size_t count = tokens_.u8() & 0x7F;
            const std::uint16_t index = tokens_.u16() & 0x7FFF;
            if (index == kExternalFunction) return count > 0 && takes(count, 1);
            return builtIn(index) && takes(count, 1);
        }
        case 0x23: {
            const std::uint16_t index = tokens_.u16();
            tokens_.skip(b5 ? 12 : 2);
            return name(index);
        }
        case 0x24: return cellReference(false, false);
        case 0x25: return areaReference(false, false);
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29:
        case 0x2E:
        case 0x2F: tokens_.skip(memoryTokenBytes(base)); return true;
        case 0x2A:
        case 0x2B:
        case 0x3C:
        case 0x3D: tokens_.skip(referenceErrorBytes(base, b5)); return takes(0, 1);
        case 0x2C: return cellReference(true, false);
        case 0x2D: return areaReference(true, false);
        case 0x39: {
            std::uint16_t nameIndex = 0;
            if (b5) return false;  // another workbook's
            return ownExternalName(tokens_, context_, nameIndex) && !tokens_.failed() && name(nameIndex);
        }
        case 0x3A: return cellReference(false, true);
        case 0x3B: return areaReference(false, true);
        default: return false;
        }
    }

    // A token that takes `count` values off the stack and puts `gives` on it.
    bool takes(std::size_t count, std::size_t gives) {
        if (count > stack_) return false;
        stack_ += gives - count;
        return true;
    }

    bool name(std::uint16_t index) {
        std::string_view why;
        const formats::FormulaName* n = ownName(context_, index, why);
        if (!n) return false;
        BiffScannedReference& r = out_.emplace_back();
        if (n->sheet) r.firstSheet = r.lastSheet = static_cast<std::uint32_t>(*n->sheet);
        r.name = n->name;
        return takes(0, 1);
    }

    // False for another workbook's sheets or damage; a deleted sheet reaches nothing.
    bool threeDSheets(BiffScannedReference& r, bool& deleted) {
        std::int32_t first = 0, last = 0;
        const Sheets found = readSheets(tokens_, source_, context_, first, last);
        deleted = found == Sheets::Deleted;
        if (found != Sheets::Found) return deleted;
        r.firstSheet = static_cast<std::uint32_t>(std::min(first, last));
        r.lastSheet = static_cast<std::uint32_t>(std::max(first, last));
        return true;
    }

    bool cellReference(bool offsets, bool threeD) {
        BiffScannedReference r;
        bool deleted = false;
        if (threeD && !threeDSheets(r, deleted)) return false;
        const CellPoint p = readPoint(tokens_, source_, offsets);
        r.area = formats::CellRange{p.row, p.col, p.row, p.col};
        return reached(r, deleted);
    }

    bool areaReference(bool offsets, bool threeD) {
        BiffScannedReference r;
        bool deleted = false;
        if (threeD && !threeDSheets(r, deleted)) return false;
        Reference ref;
        readArea(tokens_, source_, offsets, ref);
        r.area = formats::CellRange{ref.first.row, ref.first.col, ref.last.row, ref.last.col};
        if (ref.wholeColumns) r.area.firstRow = 0, r.area.lastRow = formats::kMaxRows - 1;
        if (ref.wholeRows) r.area.firstCol = 0, r.area.lastCol = formats::kMaxCols - 1;
        return reached(r, deleted);
    }

    bool reached(const BiffScannedReference& r, bool deleted) {
        if (tokens_.failed()) return false;
        if (!deleted) out_.push_back(r);
        return takes(0, 1);
    }

    const BiffFormulaSource& source_;
    const formats::FormulaContext& context_;
    Bytes tokens_;
    std::vector<BiffScannedReference>& out_;
    std::size_t stack_ = 0;
};

BiffFormulaSource biffSource(const formats::CellFormula& formula) {
    return BiffFormulaSource{formula.source, formula.tokenBytes, formula.notation == formats::FormulaNotation::Biff5Tokens, formula.row, formula.col};
}

}  // namespace

Formula parseBiffFormula(const BiffFormulaSource& source, const formats::FormulaContext& context) {
    return Parser(source, context).run();
}

Formula parseBiffFormula(const formats::CellFormula& formula, const formats::FormulaContext& context) {
    return parseBiffFormula(biffSource(formula), context);
}

Formula& parseBiffFormulaInPlace(const formats::CellFormula& formula, const formats::FormulaContext& context) {
    const BiffFormulaSource source = biffSource(formula);
    return Parser(source, context).build();
}

Formula parseBiffName(const formats::FormulaName& name, const formats::FormulaContext& context) {
    BiffFormulaSource source{name.source, name.tokenBytes, name.notation == formats::FormulaNotation::Biff5Tokens, 0, 0};
    return parseBiffFormula(source, context);
}

bool scanBiffReferences(const BiffFormulaSource& source, const formats::FormulaContext& context, std::vector<BiffScannedReference>& out) {
    return Scanner(source, context, out).run();
}

bool scanBiffReferences(const formats::CellFormula& formula, const formats::FormulaContext& context, std::vector<BiffScannedReference>& out) {
    return scanBiffReferences(biffSource(formula), context, out);
}

std::string_view biffFunctionName(std::uint16_t index) {
    const BuiltIn* f = builtIn(index);
    return f ? std::string_view(f->name) : std::string_view();
}

}  // namespace terv::formulas
