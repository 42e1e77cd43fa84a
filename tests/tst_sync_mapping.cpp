// A task and its VTODO on a calendar server, without a server: what is
// written reads back the same, what other clients write reads as they
// mean it, what servers refuse is never written, what other clients keep
// survives an upload, and how two versions of a task merge.
#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/core/task_fields.h"
#include "sync/caldav_client.h"
#include "sync/field_merge.h"
#include "sync/sync_run.h"
#include "sync/vtodo_mapping.h"

#include <QtTest>
#include <cstdlib>
#include <ctime>

using namespace ostrelin;
using namespace ostrelin::sync;

// Lets a TaskRecord travel in a QTest data column and be taken out with QFETCH; without it,
// roundTrip_data could not add its rows.
Q_DECLARE_METATYPE(TaskRecord)

namespace {

// Passed to every writeServerTask call in place of the clock, so two writes of the same task made
// in one test carry the same upload time.
const qint64 kNow = 1765000000000;  // a fixed upload time

// The common starting task: a description, Medium priority, Pending status and an enter date, with
// every other field left at its default. Each row changes only the fields it is about, so a
// failing comparison names just those fields.
TaskRecord plainTask() {
    TaskRecord t;
    t.TaskDescription = QStringLiteral("Call the bank");
    t.Priority = Medium;
    t.Status = Pending;
    t.EnterDate = dayNumber(2026, 3, 2);
    return t;
}

// The given lines go straight after DTSTAMP, so each must end in CRLF. The UID phone-1 is the one
// writesWhatServersTake passes back when it writes over this text.
QByteArray calendar(const QByteArray& todoLines) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VTODO\r\nUID:phone-1\r\nDTSTAMP:20260101T000000Z\r\n" +
           todoLines + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// A text that does not read stops the whole run with qFatal, printing the reason and the text,
// instead of failing one row. Clearing identity to its default lets the result compare equal to a
// task built in memory, which has none.
TaskRecord readBack(const QByteArray& ics) {
    QString why;
    const auto read = readServerTask(ics, why);
    if (!read) qFatal("not read: %s\n%s", qPrintable(why), ics.constData());
    TaskRecord t = read->task;
    t.identity = {};
    return t;
}

// The lines of the VTODO's own properties (folded lines joined), without
// those every upload writes anew.
QStringList keptLines(const QByteArray& ics) {
    // Undoes line folding, a CRLF followed by one space, so a long property split by the writer is
    // compared as one line.
    QString text = QString::fromUtf8(ics).replace(QStringLiteral("\r\n "), QString());
    // Every line of the calendar is taken, those of VTIMEZONE and VALARM too, except those
    // starting with the four names. SUMMARY is left out because the edited field is the summary.
    QStringList out;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("DTSTAMP")) && !line.startsWith(QLatin1String("LAST-MODIFIED")) &&
            !line.startsWith(QLatin1String("SEQUENCE")) && !line.startsWith(QLatin1String("SUMMARY")))
            out << line;
    // Sorting makes the comparison ignore the order in which the writer puts the properties.
    out.sort();
    return out;
}

}  // namespace

// Checks the CalDAV mapping offline: writeServerTask and readServerTask against each other and
// against hand-written calendars, readMultistatus on a fixed reply, href forms, mergeTask and
// deletionNeedsAsking.
class TestSyncMapping : public QObject {
    Q_OBJECT

private slots:
    // The zone holds for every test after this one. The DUE rows in serverShapes depend on it:
    // 03:00 UTC on 11 March is still the evening of 10 March in New York, so that row expects the
    // 10th.
    void initTestCase() {
        // UTC times read as the day they are here: a zone west of Greenwich.
        qputenv("TZ", "America/New_York");
        // tzset makes the C library read TZ again; without it, the process may keep the zone it
        // started with.
        tzset();
    }

    // Each row must survive a write and a read with no field changed.
    void roundTrip_data() {
        QTest::addColumn<TaskRecord>("task");
        TaskRecord t = plainTask();
        QTest::newRow("plain") << t;
        // Walks every status code from Pending to Cancelled, which needs those codes to be
        // consecutive. Only Completed gets 100 percent. The two closed states also get a close
        // date, as a closed task would have.
        for (int s = Pending; s <= Cancelled; ++s) {
            TaskRecord r = plainTask();
            r.Status = quint8(s);
            r.PercentComplete = s == Completed ? 100 : 40;
            if (s == Completed || s == Cancelled) r.CloseDate = dayNumber(2026, 4, 30);
            QTest::newRow(qPrintable(QStringLiteral("status %1").arg(statusText(s)))) << r;
        }
        // Relies on High to Low being consecutive codes, High the smallest.
        for (int p = High; p <= Low; ++p) {
            TaskRecord r = plainTask();
            r.Priority = quint8(p);
            QTest::newRow(qPrintable(QStringLiteral("priority %1").arg(priorityText(p)))) << r;
        }
        // The ends of the date range; the smallest day is used as the enter date as well.
        TaskRecord dates = plainTask();
        dates.StartDate = kFirstDay;
        dates.DueDate = lastDayNumber();
        dates.EnterDate = kFirstDay;
        QTest::newRow("first and last days") << dates;
        // writesWhatServersTake shows that this start is kept out of DTSTART, yet it must still
        // come back as the start.
        TaskRecord backwards = plainTask();
        backwards.StartDate = dayNumber(2026, 5, 10);
        backwards.DueDate = dayNumber(2026, 5, 1);
        QTest::newRow("due before start") << backwards;
        // No COMPLETED property is written for an open task, so the close date has to travel
        // another way and still read back.
        TaskRecord closedOpen = plainTask();
        closedOpen.Status = Active;
        closedOpen.CloseDate = dayNumber(2026, 2, 1);
        QTest::newRow("close date of an open task") << closedOpen;
        // Each plain-text field is filled to its full width with a character that takes two bytes
        // in UTF-8. This shows that widths count characters and that neither folding nor a length
        // limit loses any of them.
        TaskRecord wide = plainTask();
        for (const TaskField& f : taskFields())
            if (f.isText() && f.form == TaskField::Form::Text) f.setValue(wide, QString(f.width, QChar(u'é')));
        QTest::newRow("texts at their widths") << wide;
        // Commas, semicolons, backslashes and newlines must be escaped in iCalendar text and
        // unescaped on reading. Quotes, a colon and a non-ASCII letter come along as well.
        TaskRecord marks = plainTask();
        marks.Category = QStringLiteral("Clients, large; \"key\"");
        marks.Company = QStringLiteral("O'Brien, Smith; Partners \\ Co");
        marks.Owner = QStringLiteral("Zoë");
        marks.WaitingOn = QStringLiteral("the bank: a reply, a form");
        marks.EstimatedWorkTime = QStringLiteral("2 h");
        marks.ActualWorkTime = QStringLiteral("1,5 h");
        marks.Notes = QStringLiteral("Line one\nline two, with; marks\n\nand \"quotes\"");
        QTest::newRow("commas, semicolons, quotes, lines") << marks;
        // The last character differs from the rest, so losing just one character at the end shows.
        TaskRecord longNotes = plainTask();
        longNotes.Notes = QString(knownTaskField("Notes").width - 1, QLatin1Char('x')) + QLatin1Char('y');
        QTest::newRow("notes at their length") << longNotes;
    }
    // Empty server text and a null base make this a first upload, with nothing to keep. The
    // failure message lists the changed field names and then the written text.
    void roundTrip() {
        QFETCH(TaskRecord, task);
        const QByteArray ics = writeServerTask(task, QStringLiteral("uid-1"), {}, nullptr, kNow);
        QVERIFY2(changedTaskFields(readBack(ics), task).isEmpty(),
                 qPrintable(changedTaskFields(readBack(ics), task).join(QLatin1Char(' ')) + QLatin1Char('\n') + QString::fromUtf8(ics)));
    }

    // Far east of Greenwich a day written at noon UTC is still that day.
    void datesReadTheSameFarEast() {
        // TZ is put back before the QCOMPARE. A failed QCOMPARE returns at once, so restoring it
        // afterwards would leave later tests in the wrong zone.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Pacific/Kiritimati");  // UTC+14
        tzset();
        TaskRecord t = plainTask();
        t.Status = Completed;
        t.PercentComplete = 100;
        t.CloseDate = dayNumber(2026, 4, 30);
        const TaskRecord back = readBack(writeServerTask(t, QStringLiteral("u"), {}, nullptr, kNow));
        qputenv("TZ", zone);
        tzset();
        QCOMPARE(back, t);
    }

    // There are four responses: one with data, one 404, one with a weak ETag only, and a 507 on
    // the collection's own href. The 507 gives no item; it marks the listing as truncated, so
    // three items remain.
    void multistatusRead() {
        const QByteArray body =
            "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
            "<d:response><d:href>/c/a.ics</d:href><d:propstat><d:prop><d:getetag>\"e1\"</d:getetag>"
            "<c:calendar-data>BEGIN:VCALENDAR</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
            "<d:response><d:href>/c/b.ics</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
            "<d:response><d:href>/c/w.ics</d:href><d:propstat><d:prop><d:getetag>W/\"weak\"</d:getetag></d:prop>"
            "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
            "<d:response><d:href>/c/</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>"
            "<d:sync-token>http://token/7</d:sync-token></d:multistatus>";
        const Listing l = readMultistatus(body);
        QVERIFY(l.answer.failure.isEmpty());
        QCOMPARE(l.items.size(), size_t(3));
        QCOMPARE(l.items[0].etag, QByteArray("\"e1\""));
        QCOMPARE(l.items[0].ics, QByteArray("BEGIN:VCALENDAR"));
        QVERIFY(l.items[1].gone);
        QVERIFY(l.items[2].etag.isEmpty());  // a weak ETag is no use for If-Match
        QVERIFY(l.truncated);
        QCOMPARE(l.token, QStringLiteral("http://token/7"));
        // Cut short, it is no listing at all.
        QVERIFY(!readMultistatus(body.left(body.size() / 2)).answer.failure.isEmpty());
    }

    // Five spellings of one resource must all give the same percent-encoded absolute path.
    void hrefsInOneForm_data() {
        QTest::addColumn<QString>("href");
        QTest::newRow("a path") << "/alice/My%20Tasks/a.ics";
        QTest::newRow("whole") << "https://dav.example.org/alice/My%20Tasks/a.ics";
        QTest::newRow("blanks around") << "  /alice/My%20Tasks/a.ics\n";
        QTest::newRow("not encoded") << "/alice/My Tasks/a.ics";
        QTest::newRow("relative") << "a.ics";
    }
    void hrefsInOneForm() {
        QFETCH(QString, href);
        // The base URL holds an unencoded space; collectionPath must give it encoded, the same
        // form normalHref returns.
        const CalDavClient client(QUrl(QStringLiteral("https://dav.example.org/alice/My Tasks/")), QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(client.normalHref(href), QStringLiteral("/alice/My%20Tasks/a.ics"));
        QCOMPARE(client.collectionPath(), QStringLiteral("/alice/My%20Tasks/"));
    }

    // CRLF inside notes does not survive exactly, which is why roundTrip cannot cover it; it comes
    // back as a bare LF.
    void notesLineEndsComeBackAsLineFeeds() {
        TaskRecord t = plainTask();
        t.Notes = QStringLiteral("one\r\ntwo");
        TaskRecord expected = t;
        expected.Notes = QStringLiteral("one\ntwo");
        QCOMPARE(readBack(writeServerTask(t, QStringLiteral("u"), {}, nullptr, kNow)), expected);
    }

    // Each row gives the VTODO lines another client might write, a field name, and the value that
    // field must read as. Integer expectations are qint64, the type they are compared in against
    // value().
    void serverShapes_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // A COMPLETED time or 100 percent alone means Completed, but an explicit NEEDS-ACTION wins
        // over 100 percent.
        QTest::newRow("no STATUS, COMPLETED") << QByteArray("COMPLETED:20260301T120000Z\r\n") << "Status" << QVariant(qint64(Completed));
        QTest::newRow("no STATUS, 100 %") << QByteArray("PERCENT-COMPLETE:100\r\n") << "Status" << QVariant(qint64(Completed));
        QTest::newRow("NEEDS-ACTION at 100 %") << QByteArray("STATUS:NEEDS-ACTION\r\nPERCENT-COMPLETE:100\r\n") << "Status" << QVariant(qint64(Pending));
        // The program's own Waiting status counts only beside IN-PROCESS; beside COMPLETED it is
        // ignored.
        QTest::newRow("stale Waiting beside COMPLETED") << QByteArray("STATUS:COMPLETED\r\nX-OSTRELIN-STATUS:Waiting\r\n") << "Status"
                                                       << QVariant(qint64(Completed));
        QTest::newRow("Waiting beside IN-PROCESS") << QByteArray("STATUS:IN-PROCESS\r\nX-OSTRELIN-STATUS:Waiting\r\n") << "Status"
                                                  << QVariant(qint64(Waiting));
        QTest::newRow("stale close date beside COMPLETED") << QByteArray("STATUS:COMPLETED\r\nX-OSTRELIN-CLOSE-DATE:20250101\r\n") << "CloseDate"
                                                          << QVariant(qint64(0));
        // PRIORITY 0 reads as Medium, 3 as High and 7 as Low.
        QTest::newRow("PRIORITY 0") << QByteArray("PRIORITY:0\r\n") << "Priority" << QVariant(qint64(Medium));
        QTest::newRow("PRIORITY 3") << QByteArray("PRIORITY:3\r\n") << "Priority" << QVariant(qint64(High));
        QTest::newRow("PRIORITY 7") << QByteArray("PRIORITY:7\r\n") << "Priority" << QVariant(qint64(Low));
        QTest::newRow("DUE a date") << QByteArray("DUE;VALUE=DATE:20260310\r\n") << "DueDate" << QVariant(qint64(dayNumber(2026, 3, 10)));
        QTest::newRow("DUE in UTC, the day before here") << QByteArray("DUE:20260311T030000Z\r\n") << "DueDate"
                                                         << QVariant(qint64(dayNumber(2026, 3, 10)));
        // 00:30 in Berlin on 11 March is 19:30 on the 10th in New York, yet the row expects the
        // 11th: the day is taken in the zone the time was written in.
        QTest::newRow("DUE in a zone east") << QByteArray("DUE;TZID=Europe/Berlin:20260311T003000\r\n") << "DueDate"
                                            << QVariant(qint64(dayNumber(2026, 3, 11)));
        // A time with no zone is taken as written, so 23:30 stays on the 11th.
        QTest::newRow("DUE floating") << QByteArray("DUE:20260311T233000\r\n") << "DueDate" << QVariant(qint64(dayNumber(2026, 3, 11)));
        // Only the first category of the first CATEGORIES line is read.
        QTest::newRow("several CATEGORIES") << QByteArray("CATEGORIES:Work,Home\r\nCATEGORIES:Later\r\n") << "Category" << QVariant(QStringLiteral("Work"));
        // A 1000-character summary reads as its first 255.
        QTest::newRow("long SUMMARY cut") << QByteArray("SUMMARY:") + QByteArray(1000, 'a') + "\r\n" << "TaskDescription"
                                          << QVariant(QString(255, QLatin1Char('a')));
        // A standard DTSTART wins; the program's own start date counts only where DTSTART is
        // missing.
        QTest::newRow("start kept beside DTSTART in ours only without it")
            << QByteArray("DTSTART;VALUE=DATE:20260102\r\nX-OSTRELIN-START-DATE:20270101\r\n") << "StartDate"
            << QVariant(qint64(dayNumber(2026, 1, 2)));
    }
    // taskField looks the field up by the row's name, which must be a known field.
    void serverShapes() {
        QFETCH(QByteArray, lines);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const TaskRecord t = readBack(calendar(lines));
        QCOMPARE(taskField(field)->value(t), expected);
    }

    // Each input is not exactly one task: an event, two VTODOs with different UIDs, and text that
    // is not a calendar.
    void notOneTaskIsNotRead_data() {
        QTest::addColumn<QByteArray>("ics");
        QTest::newRow("event") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTART:20260101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        QTest::newRow("two UIDs") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:a\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:b\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
        QTest::newRow("not iCalendar") << QByteArray("hello");
    }
    // A refused text must yield no task and a non-empty reason.
    void notOneTaskIsNotRead() {
        QFETCH(QByteArray, ics);
        QString why;
        QVERIFY(!readServerTask(ics, why));
        QVERIFY(!why.isEmpty());
    }

    // What common servers refuse is not written.
    void writesWhatServersTake() {
        // A start after the due date leaves DTSTART out entirely and keeps the start, 10 May 2026,
        // in the program's own property. UID and DTSTAMP must each appear once.
        TaskRecord t = plainTask();
        t.StartDate = dayNumber(2026, 5, 10);
        t.DueDate = dayNumber(2026, 5, 1);
        const QByteArray backwards = writeServerTask(t, QStringLiteral("u"), {}, nullptr, kNow);
        QVERIFY(!backwards.contains("DTSTART"));
        QVERIFY(backwards.contains("X-OSTRELIN-START-DATE:20260510"));
        QCOMPARE(backwards.count("UID:"), 1);
        QCOMPARE(backwards.count("DTSTAMP:"), 1);

        // An open task with a close date must not get a COMPLETED property.
        t = plainTask();
        t.Status = Active;
        t.CloseDate = dayNumber(2026, 2, 1);
        QVERIFY(!writeServerTask(t, QStringLiteral("u"), {}, nullptr, kNow).contains("COMPLETED:"));

        // A due date changed beside a start with a time of day in a zone takes its type.
        const QByteArray server = calendar("DTSTART;TZID=Europe/Berlin:20260301T090000\r\nDUE;TZID=Europe/Berlin:20260305T090000\r\n");
        TaskRecord base = readBack(server);
        TaskRecord edited = base;
        edited.DueDate = dayNumber(2026, 3, 20);
        // Passing the server text and the base lets the writer keep the server's form. The new due
        // date takes the zone and the 09:00 time, while DTSTART is written as it was.
        const QByteArray written = writeServerTask(edited, QStringLiteral("phone-1"), server, &base, kNow);
        QVERIFY2(written.contains("DUE;TZID=Europe/Berlin:20260320T090000"), written.constData());
        QVERIFY2(written.contains("DTSTART;TZID=Europe/Berlin:20260301T090000"), written.constData());
        QCOMPARE(readBack(written).DueDate, edited.DueDate);
    }

    // An upload writes the changed field only: all else the phone wrote stays.
    void othersPropertiesSurvive() {
        // The phone's copy carries a zone definition, a weekly repeat, two relations, a vendor
        // property, a class, two categories and an alarm. A second VTODO with the same UID and a
        // RECURRENCE-ID overrides one occurrence.
        const QByteArray server =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\n"
            "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
            "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
            "BEGIN:VTODO\r\nUID:phone-1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Water the plants\r\nSEQUENCE:4\r\n"
            "DTSTART;TZID=Europe/Berlin:20260301T090000\r\nDUE;TZID=Europe/Berlin:20260301T100000\r\nRRULE:FREQ=WEEKLY\r\n"
            "RELATED-TO;RELTYPE=PARENT:parent-1\r\nRELATED-TO;RELTYPE=SIBLING:sister-2\r\nX-APPLE-SORT-ORDER:42\r\nCLASS:PRIVATE\r\n"
            "CATEGORIES:Home,Garden\r\n"
            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Plants\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VTODO\r\n"
            "BEGIN:VTODO\r\nUID:phone-1\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260308T090000\r\n"
            "SUMMARY:Water the plants (balcony)\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        const TaskRecord base = readBack(server);
        // Only the first category is read, yet Garden must still be in the upload.
        QCOMPARE(base.Category, QStringLiteral("Home"));
        TaskRecord edited = base;
        edited.TaskDescription = QStringLiteral("Water the plants and the herbs");
        const QByteArray written = writeServerTask(edited, QStringLiteral("phone-1"), server, &base, kNow);
        // The same properties as libical writes the server's copy, the summary aside.
        const QByteArray unchanged = writeServerTask(base, QStringLiteral("phone-1"), server, &base, kNow);
        QCOMPARE(keptLines(written), keptLines(unchanged));
        // SEQUENCE rises from 4 to 5 because a field changed. The overriding occurrence's summary
        // must also survive.
        for (const char* kept : {"RRULE:FREQ=WEEKLY", "RELATED-TO;RELTYPE=PARENT:parent-1", "RELATED-TO;RELTYPE=SIBLING:sister-2",
                                 "X-APPLE-SORT-ORDER:42", "CLASS:PRIVATE", "TRIGGER:-PT15M", "BEGIN:VTIMEZONE", "Water the plants (balcony)",
                                 "CATEGORIES:Home", "Garden", "SEQUENCE:5"})
            QVERIFY2(written.contains(kept), kept);
        QCOMPARE(readBack(written).TaskDescription, edited.TaskDescription);
        // Nothing changed here: the upload changes no field there and bumps no sequence.
        QVERIFY(unchanged.contains("SEQUENCE:4"));
    }

    // A three-way merge of Owner alone. localLater tells which side changed later, and lost is the
    // value a conflict gives up.
    void merge_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("localLater");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("lost");  // the conflict's losing value; empty: no conflict
        QTest::newRow("changed here only") << "a" << "b" << "a" << false << "b" << "";
        QTest::newRow("changed there only") << "a" << "a" << "c" << true << "c" << "";
        QTest::newRow("both, same value") << "a" << "d" << "d" << false << "d" << "";
        QTest::newRow("both, here later") << "a" << "b" << "c" << true << "b" << "c";
        QTest::newRow("both, there later") << "a" << "b" << "c" << false << "c" << "b";
        // Without a base, two differing values count as a conflict. Here the server wins because
        // localLater is false.
        QTest::newRow("no base, differing") << "" << "b" << "c" << false << "c" << "b";
    }
    void merge() {
        QFETCH(QString, base);
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(bool, localLater);
        QFETCH(QString, expected);
        QFETCH(QString, lost);
        // The server alone raises Priority from Medium to High. Without a base, the local side
        // gets High too, so the sides agree and Owner stays the only conflict.
        TaskRecord b = plainTask(), l = plainTask(), s = plainTask();
        b.Owner = base;
        l.Owner = local;
        s.Owner = server;
        // A field changed on the server alone beside it comes along in every case.
        s.Priority = High;
        if (base.isEmpty()) l.Priority = High;
        const MergedTask m = mergeTask(base.isEmpty() ? nullptr : &b, l, s, localLater);
        QCOMPARE(m.task.Owner, expected);
        // The one-sided Priority change must come through in each row.
        QCOMPARE(m.task.Priority, quint8(High));
        if (lost.isEmpty()) {
            QVERIFY(m.conflicts.empty());
        } else {
            QCOMPARE(m.conflicts.size(), size_t(1));
            QCOMPARE(m.conflicts[0].field, QStringLiteral("Owner"));
            // kept is the value the merged task got, and other is the one dropped.
            QCOMPARE(m.conflicts[0].kept.toString(), expected);
            QCOMPARE(m.conflicts[0].other.toString(), lost);
        }
    }

    // Pairs of rows bracket the point where asking starts: 3 of 10 is not asked but 4 of 10 is,
    // and 20 of 100 is not but 21 of 10000 is.
    void deletionsAsked_data() {
        QTest::addColumn<int>("deletions");
        QTest::addColumn<int>("synced");
        QTest::addColumn<bool>("asked");
        QTest::newRow("one of one") << 1 << 1 << false;
        QTest::newRow("two of two") << 2 << 2 << true;
        QTest::newRow("three of ten") << 3 << 10 << false;
        QTest::newRow("four of ten") << 4 << 10 << true;
        QTest::newRow("twenty of a hundred") << 20 << 100 << false;
        QTest::newRow("twenty-one of ten thousand") << 21 << 10000 << true;
    }
    void deletionsAsked() {
        QFETCH(int, deletions);
        QFETCH(int, synced);
        QFETCH(bool, asked);
        QCOMPARE(deletionNeedsAsking(deletions, synced), asked);
    }
};

// Runs the tests with a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestSyncMapping)
#include "tst_sync_mapping.moc"
