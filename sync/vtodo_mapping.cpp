/*
 * Converts between a TaskRecord and the iCalendar text of one calendar-server item, using libical.
 * readServerTask parses the text, takes the bare VTODO or the one master VTODO of a single-task
 * calendar, and maps standard and X- properties into the record, with dates turned into this
 * program's day numbers. writeServerTask starts from the server's last copy when it parses to one
 * task, or else builds a new VCALENDAR. It then rewrites only the properties of fields that differ
 * from base, bumps SEQUENCE and LAST-MODIFIED when anything changed, and restamps DTSTAMP on every
 * call. The helpers read, remove and rewrite single properties inside a tree owned by one
 * Component.
 */
#include "sync/vtodo_mapping.h"

#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/core/tables.h"
#include "data/core/task_fields.h"
#include "data/exchange/exchange_fields.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <libical/ical.h>
#include <cstring>
#include <memory>

namespace ostrelin::sync {
namespace {

// Deleter for Component: a parsed or built calendar tree is freed with icalcomponent_free when its
// unique_ptr ends, early returns included.
struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// PRODID, written only into calendars built from scratch; an edited server copy keeps its own.
const char* const kProductId = "-//Ostrelin//Ostrelin task manager//EN";

// The fields no standard property holds, each in one of ours.
struct OwnText {
    // Member pointer applied with .* so that one table drives both reading and writing of each
    // field.
    QString TaskRecord::*member;
    // field is the name knownTaskField looks up for the stored width; property is the X- name on
    // the server.
    const char* field;
    const char* property;
};
// Walked by both readServerTask and writeServerTask: one more entry maps one more text field in
// both directions.
const OwnText kOwnTexts[] = {
    {&TaskRecord::Company, "Company", "X-OSTRELIN-COMPANY"},
    {&TaskRecord::Owner, "Owner", "X-OSTRELIN-OWNER"},
    {&TaskRecord::EstimatedWorkTime, "EstimatedWorkTime", "X-OSTRELIN-ESTIMATED-WORK-TIME"},
    {&TaskRecord::ActualWorkTime, "ActualWorkTime", "X-OSTRELIN-ACTUAL-WORK-TIME"},
    {&TaskRecord::WaitingOn, "WaitingOn", "X-OSTRELIN-WAITING-ON"},
};

// libical getters give null for absent values; this turns null into a null QString instead of
// reading it.
QString text(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

// Property names are matched without regard to case (qstricmp); returns the first match, or null
// when there is none.
icalproperty* xProperty(icalcomponent* c, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY))
        if (qstricmp(icalproperty_get_x_name(p), name) == 0) return p;
    return nullptr;
}

// nullopt when the property is absent, which callers tell apart from a present but empty value.
std::optional<QString> xText(icalcomponent* c, const char* name) {
    if (icalproperty* p = xProperty(c, name)) return text(icalproperty_get_x(p));
    return std::nullopt;
}

// Restarts from the first match after each removal instead of walking on with get_next. Each
// property is freed here after it is taken out of the component.
void removeAll(icalcomponent* c, icalproperty_kind kind) {
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

// Same restart pattern for X- properties, so duplicates of one name are all removed.
void removeX(icalcomponent* c, const char* name) {
    while (icalproperty* p = xProperty(c, name)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

// Leaves at most one property of this name; an empty value leaves none, so empty fields never
// appear in the item.
void setX(icalcomponent* c, const char* name, const QString& value) {
    removeX(c, name);
    if (value.isEmpty()) return;
    icalproperty* p = icalproperty_new_x(value.toUtf8().constData());
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(c, p);
}

// A date as this program keeps it: what the property shows, a time in UTC
// as the day it is here.
qint32 dayOf(const icaltimetype& t) {
    // A null time gives day 0, the value the record uses for no date.
    if (icaltime_is_null_time(t)) return 0;
    // Noon in UTC is how a day is written as a time (COMPLETED, CREATED): its
    // UTC day, which is the day meant wherever the reader lives.
    const bool dayAtNoon = t.hour == 12 && t.minute == 0 && t.second == 0;
    // A UTC time other than noon is moved into the local zone before its day is taken. For
    // example, 23:00Z read at UTC+2 is 01:00 locally, so the next day is kept.
    if (!t.is_date && icaltime_is_utc(t) && !dayAtNoon) {
        const QDateTime utc(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
        const QDate here = utc.toLocalTime().date();
        return dayNumberIfValid(here.year(), unsigned(here.month()), unsigned(here.day())).value_or(0);
    }
    // DATE values, zoned or floating times and UTC noon use the fields as written. An impossible
    // date gives no day number and becomes 0.
    return dayNumberIfValid(t.year, unsigned(t.month), unsigned(t.day)).value_or(0);
}

qint32 dayOfText(const std::optional<QString>& text) {
    // Reads the YYYYMMDD text of our X- date properties. Anything not exactly 8 characters, or
    // with a non-numeric year, gives 0. Month and day go to dayNumberIfValid as toUInt yields
    // them.
    if (!text || text->size() != 8) return 0;
    bool ok = false;
    const int y = text->left(4).toInt(&ok);
    if (!ok) return 0;
    return dayNumberIfValid(y, text->mid(4, 2).toUInt(), text->mid(6, 2).toUInt()).value_or(0);
}

// Inverse of dayOfText, zero-padded to 4, 2 and 2 digits: year 987, month 3, day 5 gives 09870305.
QString dayText(qint32 day) {
    const CalendarDate d = calendarDate(day);
    return QStringLiteral("%1%2%3").arg(d.year, 4, 10, QLatin1Char('0')).arg(d.month, 2, 10, QLatin1Char('0')).arg(d.day, 2, 10, QLatin1Char('0'));
}

// A time without the UTC flag is read as local time, and a TZID parameter is not consulted. An
// invalid date gives 0, the same as an absent one.
qint64 msOf(const icaltimetype& t) {
    if (icaltime_is_null_time(t)) return 0;
    const QDateTime at(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second),
                       icaltime_is_utc(t) ? Qt::UTC : Qt::LocalTime);
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

// The VTODOs of a calendar that is one task: its master (the one without
// RECURRENCE-ID) and the UID they share; nothing when it is anything else.
icalcomponent* masterTodo(icalcomponent* calendar, QString& uid, QString& why) {
    // Only the first VTODO without RECURRENCE-ID becomes master. Overrides share the UID but are
    // skipped, and uid comes back holding the shared UID.
    icalcomponent* master = nullptr;
    int others = 0;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        // Time zones may sit beside the task; any other component kind counts against it.
        if (kind == ICAL_VTIMEZONE_COMPONENT) continue;
        if (kind != ICAL_VTODO_COMPONENT) {
            ++others;
            continue;
        }
        const QString id = text(icalcomponent_get_uid(c));
        if (id.isEmpty()) {
            why = QStringLiteral("a VTODO has no UID");
            return nullptr;
        }
        // Every VTODO must carry the same UID as the first one; a second UID rejects the whole
        // calendar.
        if (!uid.isEmpty() && id != uid) {
            why = QStringLiteral("it holds more than one task");
            return nullptr;
        }
        uid = id;
        if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) && !master) master = c;
    }
    // why is set for every null result. When a master is found and nothing else is there, why is
    // left untouched.
    if (others > 0 && !master) why = QStringLiteral("it holds no task (an event or a journal entry)");
    else if (others > 0) why = QStringLiteral("it holds a task and other entries");
    else if (!master) why = QStringLiteral("it holds no task");
    return others > 0 ? nullptr : master;
}

// An absent PRIORITY reads as 0, which falls through to Medium, as do 5 and any value outside 1 to
// 9.
quint8 priorityOf(icalcomponent* c) {
    icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY);
    const int value = p ? icalproperty_get_priority(p) : 0;
    if (value >= 1 && value <= 4) return High;
    if (value >= 6 && value <= 9) return Low;
    return Medium;
}

quint8 statusOf(icalcomponent* c, int percent) {
    icalproperty* p = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY);
    // Without STATUS, a COMPLETED property or a percent of 100 means Completed; the percent given
    // is already clamped.
    if (!p) {
        const bool done = icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) || percent >= 100;
        return done ? Completed : Pending;
    }
    switch (icalproperty_get_status(p)) {
    case ICAL_STATUS_COMPLETED: return Completed;
    case ICAL_STATUS_CANCELLED: return Cancelled;
    case ICAL_STATUS_INPROCESS: {
        // Ours refines IN-PROCESS only: beside any other status it is stale.
        const auto refined = parseStatus(xText(c, "X-OSTRELIN-STATUS").value_or(QString()));
        if (refined && (*refined == Waiting || *refined == OnHold || *refined == Approval)) return *refined;
        return Active;
    }
    // NEEDS-ACTION and any other status read as Pending.
    default: return Pending;
    }
}

QString firstCategory(icalcomponent* c) {
    QStringList values;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_CATEGORIES_PROPERTY))
        values << text(icalproperty_get_categories(p));
    // X-OSTRELIN-CATEGORY is used only beside CATEGORIES. With own "A, B" and first value "A" the
    // result is "A, B". If another client set the first value to "C", "C" is read.
    if (values.isEmpty()) return {};
    const auto exact = xText(c, "X-OSTRELIN-CATEGORY");
    // CATEGORIES splits ours at its commas: ours holds while its first part leads.
    if (exact && exact->section(QLatin1Char(','), 0, 0).trimmed() == values.first().trimmed()) return *exact;
    return values.first();
}

// --- writing ---------------------------------------------------------------

// libical writes no year above 9997 from its time structure: dates go in as text.
icalvalue* dateValue(qint32 day) { return icalvalue_new_from_string(ICAL_DATE_VALUE, dayText(day).toLatin1().constData()); }

// The day is written as YYYYMMDDT120000Z text, the form dayOf reads back as that UTC day in any
// zone. Text also avoids the year limit noted at dateValue.
icalproperty* utcNoon(icalproperty_kind kind, qint32 day) {
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, icalvalue_new_from_string(ICAL_DATETIME_VALUE, (dayText(day) + QStringLiteral("T120000Z")).toLatin1().constData()));
    return p;
}

// The upload time, formatted in UTC, for LAST-MODIFIED and DTSTAMP.
icalproperty* utcNow(icalproperty_kind kind, qint64 nowMs) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC);
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, icalvalue_new_from_string(ICAL_DATETIME_VALUE, now.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1().constData()));
    return p;
}

// Replaces every property of this kind with one built by make; an empty value leaves none.
void setText(icalcomponent* c, icalproperty_kind kind, icalproperty* (*make)(const char*), const QString& value) {
    removeAll(c, kind);
    if (!value.isEmpty()) icalcomponent_add_property(c, make(value.toUtf8().constData()));
}

void writeCategory(icalcomponent* c, const QString& category, const QString& before) {
    // The task's category leads (CATEGORIES splits it at its commas); the
    // other values are other clients' and stay.
    QSet<QString> ownParts;
    for (const QString& part : before.split(QLatin1Char(','))) ownParts.insert(part.trimmed());
    QStringList others;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_CATEGORIES_PROPERTY)) {
        const QString value = text(icalproperty_get_categories(p));
        if (!ownParts.contains(value.trimmed())) others << value;
    }
    removeAll(c, ICAL_CATEGORIES_PROPERTY);
    removeX(c, "X-OSTRELIN-CATEGORY");
    if (!category.isEmpty()) {
        icalcomponent_add_property(c, icalproperty_new_categories(category.toUtf8().constData()));
        // The exact text is needed only when CATEGORIES would split it at a comma.
        if (category.contains(QLatin1Char(','))) setX(c, "X-OSTRELIN-CATEGORY", category);
    }
    for (const QString& o : others) icalcomponent_add_property(c, icalproperty_new_categories(o.toUtf8().constData()));
}

void writeStatus(icalcomponent* c, const TaskRecord& t) {
    // Everything this group writes is cleared first, so status, percent and close date always
    // match each other.
    for (icalproperty_kind k : {ICAL_STATUS_PROPERTY, ICAL_PERCENTCOMPLETE_PROPERTY, ICAL_COMPLETED_PROPERTY}) removeAll(c, k);
    removeX(c, "X-OSTRELIN-STATUS");
    removeX(c, "X-OSTRELIN-CLOSE-DATE");
    // Active, and every status not named below, goes out as IN-PROCESS.
    icalproperty_status status = ICAL_STATUS_INPROCESS;
    if (t.Status == Pending) status = ICAL_STATUS_NEEDSACTION;
    if (t.Status == Completed) status = ICAL_STATUS_COMPLETED;
    if (t.Status == Cancelled) status = ICAL_STATUS_CANCELLED;
    icalcomponent_add_property(c, icalproperty_new_status(status));
    if (t.Status == Waiting || t.Status == OnHold || t.Status == Approval) setX(c, "X-OSTRELIN-STATUS", statusExchangeText(t.Status));
    // PERCENT-COMPLETE is written for every status, zero included.
    icalcomponent_add_property(c, icalproperty_new_percentcomplete(t.PercentComplete));
    // COMPLETED means done to other clients: only a completed task has it.
    if (t.CloseDate != 0 && t.Status == Completed) icalcomponent_add_property(c, utcNoon(ICAL_COMPLETED_PROPERTY, t.CloseDate));
    else if (t.CloseDate != 0) setX(c, "X-OSTRELIN-CLOSE-DATE", dayText(t.CloseDate));
}

// A date property anew, of the value type `like` has (a date, or a time of
// day in its zone), so that DTSTART and DUE keep one type as servers demand.
icalproperty* dateProperty(icalproperty_kind kind, qint32 day, icalproperty* like) {
    icalproperty* p = icalproperty_new(kind);
    // When like holds a date-time, only its date is replaced, keeping like's time of day and TZID.
    // A DUE at 17:00 in some zone thus yields a DTSTART at 17:00 in the same zone.
    if (like) {
        icaltimetype t = icalvalue_get_datetimedate(icalproperty_get_value(like));
        if (!t.is_date && !icaltime_is_null_time(t)) {
            const CalendarDate d = calendarDate(day);
            if (d.year <= 9997) {
                t.year = d.year;
                t.month = int(d.month);
                t.day = int(d.day);
                icalproperty_set_value(p, icalvalue_new_datetime(t));
                if (icalparameter* zone = icalproperty_get_first_parameter(like, ICAL_TZID_PARAMETER))
                    icalproperty_add_parameter(p, icalparameter_new_clone(zone));
                return p;
            }
        }
    }
    // With no like, with a DATE like, or for a year past 9997, a plain DATE value is written as
    // text.
    icalproperty_set_value(p, dateValue(day));
    return p;
}

void writeDates(icalcomponent* c, const TaskRecord& t, const TaskRecord* base) {
    // Without base, both dates count as changed and neither is kept.
    const bool startChanged = !base || base->StartDate != t.StartDate;
    const bool dueChanged = !base || base->DueDate != t.DueDate;
    icalproperty* oldStart = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    icalproperty* oldDue = icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY);
    // An unchanged date keeps the server's value; the changed one takes its type.
    icalproperty* keptStart = !startChanged && oldStart ? icalproperty_new_clone(oldStart) : nullptr;
    icalproperty* keptDue = !dueChanged && oldDue ? icalproperty_new_clone(oldDue) : nullptr;
    icalproperty* start = keptStart ? keptStart : t.StartDate ? dateProperty(ICAL_DTSTART_PROPERTY, t.StartDate, keptDue) : nullptr;
    icalproperty* due = keptDue ? keptDue : t.DueDate ? dateProperty(ICAL_DUE_PROPERTY, t.DueDate, keptStart) : nullptr;
    removeAll(c, ICAL_DTSTART_PROPERTY);
    removeAll(c, ICAL_DUE_PROPERTY);
    // Always cleared, so a stale start left from an earlier reversed order disappears once the
    // order is valid.
    removeX(c, "X-OSTRELIN-START-DATE");
    // Servers refuse a due date before the start: the start then goes into ours.
    if (start && due && t.DueDate != 0 && t.DueDate < t.StartDate) {
        icalproperty_free(start);
        start = nullptr;
        setX(c, "X-OSTRELIN-START-DATE", dayText(t.StartDate));
    }
    if (start) icalcomponent_add_property(c, start);
    if (due) icalcomponent_add_property(c, due);
}

void stamp(icalcomponent* c, icalproperty_kind kind, qint64 nowMs) {
    removeAll(c, kind);
    icalcomponent_add_property(c, utcNow(kind, nowMs));
}

}  // namespace

std::optional<ServerTask> readServerTask(const QByteArray& ics, QString& why) {
    Component calendar(icalparser_parse_string(ics.constData()));
    if (!calendar) {
        why = QStringLiteral("it is not iCalendar");
        return std::nullopt;
    }
    ServerTask out;
    icalcomponent* c = calendar.get();
    // The parser may yield a bare VTODO rather than a VCALENDAR. That VTODO is used directly and
    // needs only a UID.
    if (icalcomponent_isa(c) != ICAL_VTODO_COMPONENT) {
        c = masterTodo(calendar.get(), out.uid, why);
        if (!c) return std::nullopt;
    } else {
        out.uid = text(icalcomponent_get_uid(c));
        if (out.uid.isEmpty()) {
            why = QStringLiteral("a VTODO has no UID");
            return std::nullopt;
        }
    }
    TaskRecord& t = out.task;
    // Texts are cut to their stored widths. Notes first have CRLF line ends turned into LF.
    t.TaskDescription = storedText(text(icalcomponent_get_summary(c)), knownTaskField("TaskDescription").width);
    t.Notes = text(icalcomponent_get_description(c)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                  .left(knownTaskField("Notes").width);
    t.Category = storedText(firstCategory(c), knownTaskField("Category").width);
    t.Priority = priorityOf(c);
    icalproperty* percent = icalcomponent_get_first_property(c, ICAL_PERCENTCOMPLETE_PROPERTY);
    // Clamped before statusOf uses it: 150 becomes 100 and, with no STATUS, reads as Completed.
    t.PercentComplete = quint8(std::clamp(percent ? icalproperty_get_percentcomplete(percent) : 0, 0, 100));
    t.Status = statusOf(c, t.PercentComplete);
    // DTSTART wins. The X- start date is read only when writeDates moved the start out of DTSTART.
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) t.StartDate = dayOf(icalproperty_get_dtstart(p));
    else t.StartDate = dayOfText(xText(c, "X-OSTRELIN-START-DATE"));
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY)) t.DueDate = dayOf(icalproperty_get_due(p));
    // COMPLETED gives the close date only to a completed task. Any other status takes it from our
    // X- property, and a stale COMPLETED is ignored.
    if (t.Status == Completed) {
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY)) t.CloseDate = dayOf(icalproperty_get_completed(p));
    } else {
        t.CloseDate = dayOfText(xText(c, "X-OSTRELIN-CLOSE-DATE"));
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_CREATED_PROPERTY)) t.EnterDate = dayOf(icalproperty_get_created(p));
    // A missing or unreadable CREATED makes the task entered today.
    if (t.EnterDate == 0) t.EnterDate = today();
    // An absent own property gives an empty field, cut to its width like the others.
    for (const OwnText& own : kOwnTexts)
        t.*own.member = storedText(xText(c, own.property).value_or(QString()), knownTaskField(own.field).width);
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_LASTMODIFIED_PROPERTY)) out.modified = msOf(icalproperty_get_lastmodified(p));
    t.identity.uid = out.uid;
    return out;
}

QByteArray writeServerTask(const TaskRecord& task, const QString& uid, const QByteArray& serverCopy, const TaskRecord* base,
                           qint64 nowMs) {
    // calendar owns the whole tree that is written out and frees it on every return path.
    Component calendar;
    icalcomponent* c = nullptr;
    if (!serverCopy.isEmpty()) {
        calendar.reset(icalparser_parse_string(serverCopy.constData()));
        // The VTODO is released from the unique_ptr and made a child of a new calendar, which then
        // owns and frees it.
        if (calendar && icalcomponent_isa(calendar.get()) == ICAL_VTODO_COMPONENT) {
            // A bare VTODO: put it into a calendar of its own.
            icalcomponent* todo = calendar.release();
            calendar.reset(icalcomponent_new_vcalendar());
            icalcomponent_add_component(calendar.get(), todo);
        }
        QString foundUid, why;
        // A copy that is not one task leaves c null, so a new item replaces it entirely.
        if (calendar) c = masterTodo(calendar.get(), foundUid, why);
    }
    if (!c) {
        base = nullptr;  // nothing to keep: every property is written
        // VERSION and PRODID go on the calendar. The new VTODO is added before it is filled, so
        // the calendar owns it from then on.
        calendar.reset(icalcomponent_new_vcalendar());
        icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
        icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
        c = icalcomponent_new_vtodo();
        icalcomponent_add_component(calendar.get(), c);
        icalcomponent_add_property(c, icalproperty_new_uid(uid.toUtf8().constData()));
    }
    // With no base, every field counts as changed and any starts true.
    const auto changed = [&](auto TaskRecord::*member) { return !base || base->*member != task.*member; };
    bool any = !base;
    if (changed(&TaskRecord::TaskDescription)) setText(c, ICAL_SUMMARY_PROPERTY, icalproperty_new_summary, task.TaskDescription), any = true;
    if (changed(&TaskRecord::Notes)) setText(c, ICAL_DESCRIPTION_PROPERTY, icalproperty_new_description, task.Notes), any = true;
    if (changed(&TaskRecord::Category)) writeCategory(c, task.Category, base ? base->Category : QString()), any = true;
    if (changed(&TaskRecord::Priority)) {
        removeAll(c, ICAL_PRIORITY_PROPERTY);
        // 1, 5 and 9 each fall inside the range read back as the same priority, so a round trip
        // keeps it.
        const int value = task.Priority == High ? 1 : task.Priority == Low ? 9 : 5;
        icalcomponent_add_property(c, icalproperty_new_priority(value));
        any = true;
    }
    // Status, percent and close date change as one group, because writeStatus clears and rewrites
    // all three together.
    if (changed(&TaskRecord::Status) || changed(&TaskRecord::PercentComplete) || changed(&TaskRecord::CloseDate)) writeStatus(c, task), any = true;
    if (changed(&TaskRecord::StartDate) || changed(&TaskRecord::DueDate)) writeDates(c, task, base), any = true;
    if (changed(&TaskRecord::EnterDate)) {
        removeAll(c, ICAL_CREATED_PROPERTY);
        // EnterDate 0 leaves no CREATED, which reads back as today.
        if (task.EnterDate) icalcomponent_add_property(c, utcNoon(ICAL_CREATED_PROPERTY, task.EnterDate));
        any = true;
    }
    for (const OwnText& own : kOwnTexts)
        if (changed(own.member)) setX(c, own.property, task.*own.member), any = true;
    if (any) {
        icalproperty* sequence = icalcomponent_get_first_property(c, ICAL_SEQUENCE_PROPERTY);
        // A server SEQUENCE of 3 with a changed field becomes 4. A new item, or a copy without
        // SEQUENCE, gets none, since 0 is left absent.
        const int next = base && sequence ? icalproperty_get_sequence(sequence) + 1 : 0;
        removeAll(c, ICAL_SEQUENCE_PROPERTY);
        if (next > 0) icalcomponent_add_property(c, icalproperty_new_sequence(next));
        stamp(c, ICAL_LASTMODIFIED_PROPERTY, nowMs);
    }
    // DTSTAMP changes on every upload; LAST-MODIFIED changes only when a field changed.
    stamp(c, ICAL_DTSTAMP_PROPERTY, nowMs);
    // The _r call returns a buffer the caller owns: it is copied into the QByteArray and then
    // freed.
    char* out = icalcomponent_as_ical_string_r(calendar.get());
    QByteArray ics(out);
    std::free(out);
    return ics;
}

}  // namespace ostrelin::sync
