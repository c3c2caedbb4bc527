#pragma once
// What a check found for one workbook, as the list shows it: a kind of mark and a reason in
// plain Russian for the tooltip.

#include <QString>

#include "app/check_list_box.h"
#include "checking/form_checker.h"

namespace terv::app {

struct ShownOutcome {
    EntryOutcome outcome = EntryOutcome::None;
    QString reason;
};

ShownOutcome shownOutcome(const checking::SectionSummary& section);

}  // namespace terv::app
