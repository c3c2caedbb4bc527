#pragma once
// A checker whose connection the tests may look into: the folder and file parts, the connection
// string, and the workbook's own queries. The window and terv-check see only the run.

#include <string>

#include "checking/form_checker.h"

namespace terv::checking {

class FormCheckerProbe {
public:
    FormCheckerProbe() : checker_(CheckingServices{[](const std::string&) {}}) {}

    bool ConnectToForm(const std::string& strPath) { return checker_.ConnectToForm(strPath); }
    std::string IdentifyForm() { return checker_.IdentifyForm(); }
    void closeConnection() { checker_.closeConnection(); }

    const std::string& strFileName() const { return checker_.strFileName; }
    const std::string& strPathName() const { return checker_.strPathName; }
    const std::string& strConnection() const { return checker_.strConnection; }
    const workbookdb::Connection& FormConnection() const { return checker_.FormConnection; }
    workbookdb::Query& qwData() { return checker_.qwData; }

private:
    FormChecker checker_;
};

}  // namespace terv::checking
