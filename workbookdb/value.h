#pragma once
// A field value of a query's row: each cell keeps its own type.

#include <string>

#include "platform/locale_settings.h"

namespace terv::workbookdb {

class Value {
public:
    enum class Type { Null, Text, Number, Boolean, DateTime };

    Value() = default;
    static Value text(std::string s);      // "" becomes Null
    // An empty text that is not null: the literal '' of a statement. Cells never hold one.
    static Value emptyText();
    static Value number(double d);
    static Value boolean(bool b);
    static Value dateTime(double serial);  // days since 1899-12-30, fraction = time of day

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    const std::string& textValue() const { return text_; }
    double numberValue() const { return number_; }  // Number, DateTime; 1/0 for Boolean

    // The value as text (numbers, dates and booleans as value_text.h prints them in `locale`);
    // throws NullValueError for a null value.
    std::string toText(const platform::LocaleSettings& locale) const;
    // The value as text; the empty text for null.
    std::string asText(const platform::LocaleSettings& locale) const;

private:
    Type type_ = Type::Null;
    std::string text_;
    double number_ = 0;
};

}  // namespace terv::workbookdb
