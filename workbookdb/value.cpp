/*
 * Holds a cell's value as a type tag plus one payload. Numbers, serial dates and booleans share
 * the same double, so the tag alone decides how the double is read back and printed.
 */
#include "workbookdb/value.h"

#include "workbookdb/errors.h"
#include "workbookdb/value_text.h"

namespace terv::workbookdb {

// An empty string leaves the default type in place, so a blank text and a missing value become the
// same null; emptyText is the one way here to get a text of length zero.
Value Value::text(std::string s) {
    Value v;
    if (!s.empty()) {
        v.type_ = Type::Text;
        v.text_ = std::move(s);
    }
    return v;
}

Value Value::emptyText() {
    Value v;
    v.type_ = Type::Text;
    return v;
}

Value Value::number(double d) {
    Value v;
    v.type_ = Type::Number;
    v.number_ = d;
    return v;
}

Value Value::boolean(bool b) {
    Value v;
    v.type_ = Type::Boolean;
    v.number_ = b ? 1 : 0;
    return v;
}

Value Value::dateTime(double serial) {
    Value v;
    v.type_ = Type::DateTime;
    v.number_ = serial;
    return v;
}

std::string Value::toText(const platform::LocaleSettings& locale) const {
    switch (type_) {
    case Type::Null:
        throw NullValueError("Значение поля пусто (Null) и не может быть преобразовано в текст");
    case Type::Text:
        return text_;
    case Type::Number:
        return numberToText(number_, locale);
    case Type::Boolean:
        return booleanToText(number_ != 0);
    case Type::DateTime:
        return dateTimeToText(number_, locale);
    }
    return {};
}

// The null test has to come first, since toText throws for null.
std::string Value::asText(const platform::LocaleSettings& locale) const { return isNull() ? std::string() : toText(locale); }

}  // namespace terv::workbookdb
