/*
 * Keeps the list of report kinds and finds a kind by its style or by its command word. Each kind's
 * own file supplies the instance through its function.
 */
#include "reports/report_kind.h"

namespace ostrelin {

// Each kind's file gives its one instance.
const ReportKind& detailReport();
const ReportKind& summaryReport();

const std::vector<const ReportKind*>& reportKinds() {
    // The list is built on the first call and kept from then on.
    static const std::vector<const ReportKind*> kinds{&detailReport(), &summaryReport()};
    return kinds;
}

const ReportKind& reportKind(ReportStyle style) {
    for (const ReportKind* kind : reportKinds())
        if (kind->style() == style) return *kind;
    // A style that no kind claims falls back to the first kind listed.
    return *reportKinds().front();
}

const ReportKind* reportKindNamed(const QString& command) {
    for (const ReportKind* kind : reportKinds())
        if (command == QLatin1String(kind->names().command)) return kind;
    return nullptr;
}

QString reportDocumentTitle(const ReportKind& kind, const ReportOrder& order) {
    return QString::fromLatin1(kind.names().documentTitle) + QStringLiteral(" - ") + order.reportTitle();
}

}  // namespace ostrelin
