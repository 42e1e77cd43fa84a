// Fuzzes the filter language: any text either is refused with a position
// inside it, or becomes SQL that SQLite accepts with every value bound as a
// parameter (so the input's text never reaches the SQL itself).
#include "data/filter/filter.h"
#include "data/core/sqlite.h"
#include "data/core/tables.h"

#include <cstdlib>

using namespace ostrelin;

namespace {

sql::Connection& tasksInMemory() {
    static sql::Connection c(QStringLiteral(":memory:"), sql::Connection::Mode::ReadWrite, true);
    static const bool made = [] {
        c.exec(tableDef(TableId::Tasks).createTableSql());
        c.exec(QStringLiteral("INSERT INTO Tasks (TaskDescription, Status) VALUES ('O''Brien', 2)"));
        return true;
    }();
    (void)made;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString expression = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    Filter filter;
    try {
        filter = Filter::parse(expression);
    } catch (const FilterError& e) {
        if (e.position() < 0 || e.position() > expression.size() || e.message().isEmpty()) std::abort();
        return 0;
    }
    if (filter.isEmpty() != filter.sql().isEmpty()) std::abort();
    if (filter.sql().count(QLatin1Char('?')) != filter.parameters().size()) std::abort();
    if (filter.sql().contains(QLatin1Char('\''))) {
        // Only the code texts of LBStatus and LBPriority are written into the SQL.
        if (!filter.sql().contains(QStringLiteral("CASE"))) std::abort();
    }
    try {
        auto count = tasksInMemory().prepare(QStringLiteral("SELECT count(*) FROM Tasks WHERE ") +
                                             (filter.isEmpty() ? QStringLiteral("1") : filter.sql()));
        for (int i = 0; i < filter.parameters().size(); ++i) count.bind(i + 1, filter.parameters()[i]);
        if (!count.step()) std::abort();
    } catch (const sql::Error&) {
        std::abort();  // the filter made SQL that SQLite refuses
    }
    return 0;
}
