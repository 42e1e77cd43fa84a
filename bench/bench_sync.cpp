// Sync with a CalDAV server, beside vdirsyncer syncing the same kind of
// collection to a folder, on one Radicale server this benchmark starts:
//   upload    N tasks into an empty collection (ours from a database of N
//             tasks; vdirsyncer from a folder of the same N items)
//   download  the N tasks of a collection into an empty database / folder
//   one       one item changed on the server, then a sync
//   none      a sync with nothing to do
// Each side runs as a process of its own, by turns (who goes first swaps
// every round). Per step and side: the wall time, the client's CPU time and
// peak memory (from wait4), the requests the server logged and its own time
// for them (the sum of the times Radicale logs per request), and, for ours,
// the bytes each way. The goal: client CPU under half the server's own
// time, memory flat in N, every figure ahead of vdirsyncer's.
//   bench_sync [N] [ROUNDS] [--download-only]      (2000 and 3 unless given)
// --download-only leaves out the uploads: the N items are written into the
// server's folder directly (its cache built before the timing), so that a
// large N does not wait for N uploads first.
#include "data/core/messages.h"
#include "data/settings/database_paths.h"
#include "data/store/context.h"
#include "sync/vtodo_mapping.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One run's figures: wall time, CPU time and peak memory come from runMeasured, while requests and
// serverMs are filled in afterwards by Radicale::serverSide.
struct Figures {
    double wallMs = 0, cpuMs = 0, peakMb = 0, serverMs = 0;
    long requests = 0;
};

// With an even count, the mean of the two middle values; 0 when empty.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs a command to its end, feeding `input`; the child's figures from wait4.
Figures runMeasured(const QString& program, const QStringList& args, const QByteArray& input, const QString& workDir,
                    QByteArray* output = nullptr) {
    // The in pipe feeds the child's stdin; the out pipe collects its stdout and stderr together.
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) qFatal("pipe");
    QElapsedTimer clock;
    clock.start();
    // The clock starts before the fork, so the wall time includes the child's start-up.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[1]);
        ::close(out[0]);
        // A failed chdir exits with 127, the same as a failed exec; the parent then stops on
        // qFatal.
        if (!workDir.isEmpty() && ::chdir(workDir.toLocal8Bit().constData()) != 0) ::_exit(127);
        std::vector<QByteArray> argv8{program.toLocal8Bit()};
        for (const QString& a : args) argv8.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : argv8) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The whole input goes out in one write. Closing in[1] afterwards lets the child see the end
    // of its input.
    if (!input.isEmpty() && ::write(in[1], input.constData(), size_t(input.size())) < 0) qFatal("write");
    ::close(in[1]);
    QByteArray said;
    char buffer[4096];
    // Reads until end of file, which comes once every copy of the write end is closed, normally
    // when the child exits.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Figures f;
    f.wallMs = double(clock.nsecsElapsed()) / 1e6;
    // User plus system CPU time of the child, in milliseconds.
    f.cpuMs = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
    f.peakMb = double(usage.ru_maxrss) / 1024.0;
    if (output) *output = said;
    // Exit codes 0 and 3 both count as success. Any other code, or a signal, stops the benchmark
    // and shows the last 2000 bytes of output.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
        qFatal("%s failed (%d): %s", qPrintable(program), WEXITSTATUS(status), said.right(2000).constData());
    return f;
}

// A Radicale server started in its own folder with one plain-text user on a free loopback port.
// Its log is the only source of the server-side figures, and the destructor stops the server.
class Radicale {
public:
    explicit Radicale(const QString& folder) : folder_(folder) {
        QFile users(folder + QStringLiteral("/users"));
        if (!users.open(QIODevice::WriteOnly) || users.write("alice:secret\n") < 0) qFatal("users");
        users.close();
        // Binding to port 0 yields a free port, which is released again and given to Radicale.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) qFatal("no port");
        port_ = probe.serverPort();
        probe.close();
        process_.setStandardOutputFile(logFile());
        process_.setStandardErrorFile(logFile(), QIODevice::Append);
        process_.start(QStringLiteral("radicale"),
                       {QStringLiteral("--config"), QString(), QStringLiteral("--server-hosts"), QStringLiteral("127.0.0.1:%1").arg(port_),
                        QStringLiteral("--storage-filesystem-folder"), folder + QStringLiteral("/collections"), QStringLiteral("--auth-type"),
                        QStringLiteral("htpasswd"), QStringLiteral("--auth-htpasswd-filename"), users.fileName(),
                        QStringLiteral("--auth-htpasswd-encryption"), QStringLiteral("plain"), QStringLiteral("--logging-level"),
                        QStringLiteral("info")});
        if (!process_.waitForStarted()) qFatal("radicale");
        // Retries until a TCP connection succeeds. Between tries, waitForFinished(100) serves as a
        // 100 ms pause and also notices if the server has exited.
        for (;;) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(1000)) break;
            if (process_.state() != QProcess::Running) qFatal("radicale ended");
            process_.waitForFinished(100);
        }
    }
    // Asks the server to stop, and kills it if it is still running after 10 seconds.
    ~Radicale() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
    QString url(const QString& collection) const { return QStringLiteral("http://127.0.0.1:%1/alice/%2/").arg(port_).arg(collection); }
    // The server's on-disk folder for a collection, used to list items and to write them directly.
    QString folderOf(const QString& collection) const { return folder_ + QStringLiteral("/collections/collection-root/alice/") + collection; }
    QString logFile() const { return folder_ + QStringLiteral("/log"); }
    // A byte offset into the log; serverSide reads only what was written after it.
    qint64 logSize() const { return QFileInfo(logFile()).size(); }
    // The requests logged since `from` and the server's own time for them.
    void serverSide(qint64 from, Figures& f) const {
        QFile log(logFile());
        // Both counters are reset below, so each call overwrites the figures for just the span
        // from `from` to the end of the log.
        if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) qFatal("log");
        // Each request's "response status ... in X seconds" line adds one request and X seconds
        // converted to milliseconds.
        static const QRegularExpression answered(QStringLiteral("response status for .* in ([0-9.]+) seconds"));
        f.requests = 0;
        f.serverMs = 0;
        while (!log.atEnd()) {
            const QString line = QString::fromUtf8(log.readLine());
            const auto m = answered.match(line);
            if (!m.hasMatch()) continue;
            ++f.requests;
            f.serverMs += m.captured(1).toDouble() * 1000;
        }
    }
    void makeCollection(const QString& name) const {
        // curl -f exits nonzero on an HTTP error status, so a failed MKCALENDAR stops the
        // benchmark through runMeasured.
        runMeasured(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-u"), QStringLiteral("alice:secret"), QStringLiteral("-X"),
                                             QStringLiteral("MKCALENDAR"), url(name)},
                    {}, {});
    }

private:
    QString folder_;
    quint16 port_ = 0;
    QProcess process_;
};

// One pair links a local folder of .ics files with the CalDAV collection; the server side wins
// conflicts, and each run gets its own status folder.
void writeVdirsyncerConfig(const QString& file, const QString& statusDir, const QString& folder, const QString& url) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) qFatal("config");
    f.write(QStringLiteral("[general]\nstatus_path = \"%1/\"\n\n[pair p]\na = \"local\"\nb = \"remote\"\ncollections = null\n"
                           "conflict_resolution = \"b wins\"\n\n[storage local]\ntype = \"filesystem\"\npath = \"%2/\"\nfileext = \".ics\"\n\n"
                           "[storage remote]\ntype = \"caldav\"\nurl = \"%3\"\nusername = \"alice\"\npassword = \"secret\"\n")
                .arg(statusDir, folder, url)
                .toUtf8());
}

// `floorCpuMs`: our CPU time for a sync with nothing to do (start-up, one
// request), taken off to show what the work itself costs.
void print(const char* step, const std::vector<Figures>& ours, const std::vector<Figures>& theirs, double floorCpuMs) {
    // Pulls one field out of every round through a member pointer.
    const auto pick = [](const std::vector<Figures>& v, double Figures::*m) {
        std::vector<double> x;
        for (const Figures& f : v) x.push_back(f.*m);
        return x;
    };
    // Least and most of the rounds, rounded to whole milliseconds.
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? QString() : QStringLiteral("%1-%2").arg(v.front(), 0, 'f', 0).arg(v.back(), 0, 'f', 0);
    };
    std::vector<double> wallRatio, cpuRatio;
    // Ratios pair the rounds by index. vdirsyncer's CPU time is floored at 1 ms so the ratio stays
    // finite.
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        wallRatio.push_back(ours[i].wallMs / theirs[i].wallMs);
        cpuRatio.push_back(ours[i].cpuMs / std::max(1.0, theirs[i].cpuMs));
    }
    std::vector<double> overhead, workOverhead;
    for (const Figures& f : ours) {
        overhead.push_back(f.cpuMs / std::max(1.0, f.serverMs));
        // CPU time above the floor, against server time: for example, 300 ms CPU, a 120 ms floor
        // and 400 ms of server time give 0.45.
        workOverhead.push_back(std::max(0.0, f.cpuMs - floorCpuMs) / std::max(1.0, f.serverMs));
    }
    // The request count is taken from the last round rather than as a median.
    std::printf("%-9s ours: wall %8.0f ms (%s), cpu %7.0f ms (%s), peak %5.1f MB, %5ld requests, server %7.0f ms; client cpu / server %.2f\n",
                step, median(pick(ours, &Figures::wallMs)), qPrintable(spread(pick(ours, &Figures::wallMs))),
                median(pick(ours, &Figures::cpuMs)), qPrintable(spread(pick(ours, &Figures::cpuMs))), median(pick(ours, &Figures::peakMb)),
                ours.empty() ? 0 : ours.back().requests, median(pick(ours, &Figures::serverMs)), median(overhead));
    std::printf("%-9s vdirsyncer: wall %8.0f ms (%s), cpu %7.0f ms (%s), peak %5.1f MB, %5ld requests, server %7.0f ms\n", "",
                median(pick(theirs, &Figures::wallMs)), qPrintable(spread(pick(theirs, &Figures::wallMs))), median(pick(theirs, &Figures::cpuMs)),
                qPrintable(spread(pick(theirs, &Figures::cpuMs))), median(pick(theirs, &Figures::peakMb)), theirs.empty() ? 0 : theirs.back().requests,
                median(pick(theirs, &Figures::serverMs)));
    std::printf("%-9s ratios ours/vdirsyncer (median of rounds): wall %.2f, cpu %.2f; our cpu above a sync with nothing to do / server %.2f\n", "",
                median(wallRatio), median(cpuRatio), median(workOverhead));
}

}  // namespace

// Writes the tasks of `database` as items into the collection's folder.
void writeItems(const QString& database, const QString& folder) {
    using namespace ostrelin;
    // Opens the database read-only and writes each task as one .ics file, named after its uid.
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    TasksTable& tasks = context.tasks();
    if (!tasks.open(OpenMode::ReadOnly)) qFatal("cannot open %s", qPrintable(database));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    tasks.scan(nullptr, {}, [&](qint64) {
        const TaskRecord& t = tasks.buffer();
        QFile item(folder + QLatin1Char('/') + t.identity.uid + QStringLiteral(".ics"));
        if (!item.open(QIODevice::WriteOnly) || item.write(sync::writeServerTask(t, t.identity.uid, {}, nullptr, now)) < 0) qFatal("item");
        return true;
    });
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // removeAll returns how many copies were removed, and removing the flag first lets it sit
    // anywhere: "bench_sync --download-only 500" gives n = 500.
    const bool downloadOnly = args.removeAll(QStringLiteral("--download-only")) > 0;
    const int n = args.size() > 1 ? args[1].toInt() : 2000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const QString bin = QCoreApplication::applicationDirPath();
    // Expects ostrelin one folder above this binary's folder and make_taskdb beside this binary.
    const QString ostrelin = QDir(bin).absoluteFilePath(QStringLiteral("../ostrelin"));
    const QString makeDb = QDir(bin).absoluteFilePath(QStringLiteral("make_taskdb"));
    QTemporaryDir dir;
    const auto path = [&](const QString& name) { return dir.filePath(name); };
    QDir().mkpath(path(QStringLiteral("server")));
    Radicale server(path(QStringLiteral("server")));
    // Piped to standard input on every ostrelin run that needs the password.
    const QByteArray password = "secret\n";

    // The N tasks: a database, and the same items as files (vdirsyncer's side),
    // taken from the server after a first upload that is not timed.
    runMeasured(makeDb, {QString::number(n), path(QStringLiteral("source.tsk"))}, {}, {});
    server.makeCollection(QStringLiteral("seed"));
    if (downloadOnly) {
        // Writes the items straight into the server's storage, skipping the N uploads.
        writeItems(path(QStringLiteral("source.tsk")), server.folderOf(QStringLiteral("seed")));
        // The server reads them all once (its cache), before anything is timed.
        runMeasured(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-u"),
                                             QStringLiteral("alice:secret"), QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"),
                                             QStringLiteral("Depth: 1"), server.url(QStringLiteral("seed"))},
                    {}, {});
    } else {
        // Fills the seed collection through a normal setup and sync; none of this is timed.
        QFile::copy(path(QStringLiteral("source.tsk")), path(QStringLiteral("seed.tsk")));
        runMeasured(ostrelin, {QStringLiteral("--sync-setup"), server.url(QStringLiteral("seed")), QStringLiteral("alice"), path(QStringLiteral("seed.tsk"))}, password, {});
        runMeasured(ostrelin, {QStringLiteral("--sync"), path(QStringLiteral("seed.tsk"))}, password, {});
    }
    QDir().mkpath(path(QStringLiteral("seedvdir")));
    // The seed items as the server stores them. They become vdirsyncer's source folder and the
    // originals for the one-change step.
    const QStringList items = QDir(server.folderOf(QStringLiteral("seed"))).entryList({QStringLiteral("*.ics")}, QDir::Files);
    for (const QString& item : items) QFile::copy(server.folderOf(QStringLiteral("seed")) + QLatin1Char('/') + item, path(QStringLiteral("seedvdir/")) + item);
    std::printf("%d tasks (%lld items), %d rounds, Radicale on loopback\n", n, static_cast<long long>(items.size()), rounds);

    std::map<QString, std::vector<Figures>> ours, theirs;
    // Runs each side once, in the given order. The log offset is taken just before each run, so
    // serverSide counts only that run's requests.
    const auto step = [&](const char* name, bool oursFirst, const std::function<Figures()>& ourRun, const std::function<Figures()>& theirRun) {
        for (int k = 0; k < 2; ++k) {
            // With oursFirst true, k = 0 runs ours and k = 1 runs theirs; with it false, the order
            // is reversed.
            const bool doOurs = (k == 0) == oursFirst;
            const qint64 from = server.logSize();
            Figures f = doOurs ? ourRun() : theirRun();
            server.serverSide(from, f);
            (doOurs ? ours : theirs)[QString::fromLatin1(name)].push_back(f);
        }
    };
    const auto vdirsyncer = [&](const QString& config) {
        return runMeasured(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), config, QStringLiteral("sync")}, {}, {});
    };
    const auto ourSync = [&](const QString& db) { return runMeasured(ostrelin, {QStringLiteral("--sync"), db}, password, {}); };

    for (int r = 0; r < rounds; ++r) {
        // Even rounds start with our side and odd rounds with vdirsyncer.
        const bool oursFirst = r % 2 == 0;
        const QString tag = QString::number(r);
        // upload: into empty collections
        if (!downloadOnly) {
        // A fresh copy of the source database and two new collections each round, so every upload
        // starts from empty. Setup and discover stay outside the timing.
        const QString upDb = path(QStringLiteral("up%1.tsk").arg(tag));
        QFile::copy(path(QStringLiteral("source.tsk")), upDb);
        server.makeCollection(QStringLiteral("up") + tag);
        server.makeCollection(QStringLiteral("upv") + tag);
        runMeasured(ostrelin, {QStringLiteral("--sync-setup"), server.url(QStringLiteral("up") + tag), QStringLiteral("alice"), upDb}, password, {});
        const QString upVdir = path(QStringLiteral("upvdir") + tag);
        QDir().mkpath(upVdir);
        for (const QString& item : items) QFile::copy(path(QStringLiteral("seedvdir/")) + item, upVdir + QLatin1Char('/') + item);
        const QString upConfig = path(QStringLiteral("up%1.conf").arg(tag));
        QDir().mkpath(path(QStringLiteral("upstatus") + tag));
        writeVdirsyncerConfig(upConfig, path(QStringLiteral("upstatus") + tag), upVdir, server.url(QStringLiteral("upv") + tag));
        runMeasured(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), upConfig, QStringLiteral("discover"), QStringLiteral("p")}, {}, {});
        step("upload", oursFirst, [&] { return ourSync(upDb); }, [&] { return vdirsyncer(upConfig); });
        }
        // download: the seed collection into an empty database / folder
        const QString downDb = path(QStringLiteral("down%1.tsk").arg(tag));
        // A new database with 0 tasks each round, so the download fills it from nothing.
        runMeasured(makeDb, {QStringLiteral("0"), downDb}, {}, {});
        runMeasured(ostrelin, {QStringLiteral("--sync-setup"), server.url(QStringLiteral("seed")), QStringLiteral("alice"), downDb}, password, {});
        const QString downVdir = path(QStringLiteral("downvdir") + tag);
        QDir().mkpath(downVdir);
        const QString downConfig = path(QStringLiteral("down%1.conf").arg(tag));
        QDir().mkpath(path(QStringLiteral("downstatus") + tag));
        writeVdirsyncerConfig(downConfig, path(QStringLiteral("downstatus") + tag), downVdir, server.url(QStringLiteral("seed")));
        runMeasured(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), downConfig, QStringLiteral("discover"), QStringLiteral("p")}, {}, {});
        step("download", oursFirst, [&] { return ourSync(downDb); }, [&] { return vdirsyncer(downConfig); });
        // one item changed on the server ("the phone")
        const QString item = items.at(r % items.size());
        QFile original(path(QStringLiteral("seedvdir/")) + item);
        if (!original.open(QIODevice::ReadOnly)) qFatal("item");
        QByteArray changed = original.readAll();
        // The round number in the new summary makes each round's upload a real change, even when
        // the rotation returns to an item.
        changed.replace("SUMMARY:", "SUMMARY:Changed " + tag.toLatin1() + " ");
        QFile phone(path(QStringLiteral("phone.ics")));
        if (!phone.open(QIODevice::WriteOnly) || phone.write(changed) < 0) qFatal("phone");
        phone.close();
        // curl -T sends a PUT of the changed file to the item's existing address.
        runMeasured(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-u"), QStringLiteral("alice:secret"), QStringLiteral("-T"),
                                             phone.fileName(), QStringLiteral("-H"), QStringLiteral("Content-Type: text/calendar"),
                                             server.url(QStringLiteral("seed")) + item},
                    {}, {});
        // Both sides have just downloaded the collection, so "one" picks up the single change and
        // "none" then finds nothing to do.
        step("one", oursFirst, [&] { return ourSync(downDb); }, [&] { return vdirsyncer(downConfig); });
        step("none", oursFirst, [&] { return ourSync(downDb); }, [&] { return vdirsyncer(downConfig); });
    }
    // The median of our no-op sync CPU times becomes the floor that print subtracts.
    std::vector<double> noneCpu;
    for (const Figures& f : ours[QStringLiteral("none")]) noneCpu.push_back(f.cpuMs);
    // Steps with no figures are skipped, such as upload under --download-only.
    for (const char* name : {"upload", "download", "one", "none"})
        if (!ours[QString::fromLatin1(name)].empty()) print(name, ours[QString::fromLatin1(name)], theirs[QString::fromLatin1(name)], median(noneCpu));
    return 0;
}
