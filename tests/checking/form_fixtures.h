#pragma once
// Form workbooks as the checking run meets them: Data_Adr with the form code and the caption
// elements, T_Check with the workbook's own checks. Written by libxlsxwriter.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/form_workbook.h"

namespace terv::testsupport {

struct CheckRow {
    int idForm = 1;
    int idSection = 1;
    int idRule = 1;
    int idCheck = 1;
    std::string name;
    double result = 0;
};

struct FormContent {
    std::optional<CellSpec> code = CellSpec("0606024");  // P_OKUD's Val; none: no P_OKUD row
    std::string formNameLabel = "Форма: ";
    std::string formName = "Сведения о тепловой энергии";
    bool withFormName = true;
    std::string organisationLabel = "Организация: ";
    std::string organisation = "ООО «Теплосеть»";
    bool withOrganisation = true;
    std::vector<CheckRow> checks;
    bool withChecks = true;  // false: the workbook has no T_Check table
};

inline void writeForm(const std::filesystem::path& path, const FormContent& form) {
    FormWorkbookSpec layout;
    CellRows dataAdr{{"ID_Element", "Name", "Val"}};
    if (form.code) dataAdr.push_back({"P_OKUD", "Код формы по ОКУД: ", *form.code});
    if (form.withFormName) dataAdr.push_back({"P_FormName", form.formNameLabel, form.formName});
    if (form.withOrganisation) dataAdr.push_back({"P_Name", form.organisationLabel, form.organisation});
    dataAdr.push_back({"P_Year", "Год: ", 2024});
    layout.table("Data_Adr", "Титул", "A1", dataAdr);

    layout.sheet("Данные").set("A1", "Раздел 1").set("B2", 125.5);

    if (form.withChecks) {
        CellRows checks{{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"}};
        for (const CheckRow& c : form.checks)
            checks.push_back({c.idForm, c.idSection, c.idRule, c.idCheck, c.name, c.result});
        layout.table("T_Check", "Контроль", "B3", checks);
    }
    writeFormXlsx(path, layout);
}

}  // namespace terv::testsupport
