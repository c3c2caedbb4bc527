#include "app/entry_outcome.h"

#include <QStringList>

namespace terv::app {

ShownOutcome shownOutcome(const checking::SectionSummary& section) {
    const auto text = [](const std::string& utf8) { return QString::fromStdString(utf8).trimmed(); };
    QStringList lines;
    ShownOutcome shown;
    if (section.fault) {
        // A reader refused the file, on opening or while Data_Adr was read; the reason says how.
        shown.outcome = EntryOutcome::Unreadable;
        lines << QStringLiteral("Файл не удалось прочитать.");
        if (!section.reason.empty()) lines << text(section.reason);
    } else if (!section.recognised) {
        shown.outcome = EntryOutcome::UnknownDocument;
        lines << QStringLiteral("Неизвестный документ.");
        if (!section.reason.empty()) lines << text(section.reason);
    } else {
        if (section.failedChecks > 0) {
            shown.outcome = EntryOutcome::FailedChecks;
            lines << QStringLiteral("Найдено ошибок: %1 (их перечень — в отчёте).").arg(section.failedChecks);
        } else {
            shown.outcome = EntryOutcome::NoFailedChecks;
            lines << QStringLiteral("Ошибки в документе не найдены.");
        }
        // The section's title lines say which form and whose it is.
        for (const std::string* title : {&section.formName, &section.organisation})
            if (!text(*title).isEmpty()) lines << text(*title);
    }
    shown.reason = lines.join(u'\n');
    return shown;
}

}  // namespace terv::app
