#pragma once
// The three statements the checking run puts to every workbook, written as the forms' authors
// have always had them run (the double space included). The tests and the fuzz seeds that
// stand for the run take them from here.

namespace terv::checking {

// The form's code, one row.
inline constexpr const char* kFormCodeSql = "Select Val from Data_Adr Where ID_Element = 'P_OKUD'";
// The report's title lines, picked out by filters on ID_Element.
inline constexpr const char* kCaptionSql = "Select (Name &  Val) as CaptionInForm, ID_Element from Data_Adr";
// The failed checks, in the order the report lists them.
inline constexpr const char* kFailedChecksSql =
    "Select ID_Form, ID_Section, ID_Rule, ID_Check, Name, Result from T_Check where Result>0 "
    "Order by ID_Form, ID_Section, ID_Rule, ID_Check";

}  // namespace terv::checking
