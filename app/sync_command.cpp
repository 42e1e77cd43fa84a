/*
 * Implements the two sync commands of the command line. Each opens the named database through
 * onCommandDatabase, which builds a core application, a paths object and a window context and
 * passes them to the command's lambda. Setup reads a password, binds the collection, reads the
 * binding back and tries to keep the password. The sync reads the binding, takes a kept password
 * or reads one, runs once, and turns the outcome into an exit code. Errors go to standard error
 * through fail; results go to standard output.
 */
#include "app/sync_command.h"

#include "data/core/messages.h"
#include "data/core/printable_text.h"
#include "data/settings/database_paths.h"
#include "data/store/context.h"
#include "sync/credentials.h"
#include "sync/sync_run.h"

#include <QCoreApplication>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace ostrelin {
namespace {

// Returns 1 so that callers can hand it straight back as the exit code.
int fail(const QString& line) {
    std::fprintf(stderr, "ostrelin: %s\n", qPrintable(printableText(line)));
    return 1;
}

// One line of standard input; asked for without echo on a terminal.
QString readPassword(const QString& prompt) {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, so standard output carries only results.
        std::fprintf(stderr, "%s", qPrintable(prompt));
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only echo is turned off; canonical mode stays, so the loop below still receives whole
        // lines.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QByteArray line;
    // Reads up to a newline or end of input, without keeping the newline; empty input gives an
    // empty password.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) line += char(c);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // With echo off, the user's Enter printed nothing, so this ends the prompt's line.
        std::fprintf(stderr, "\n");
    }
    // Drops a carriage return left by input with CRLF line ends.
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

// Runs `work(database, context)` on the database the command names.
template <class Work>
int onCommandDatabase(int argc, char* argv[], const CommandLine& line, Work work) {
    // The core application exists for the whole of work().
    QCoreApplication app(argc, argv);
    QString database;
    if (!commandDatabase(line, database)) return 1;
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    return work(database, context);
}

}  // namespace

int runSyncSetup(int argc, char* argv[], const CommandLine& line) {
    return onCommandDatabase(argc, argv, line, [&](const QString& database, WindowContext& context) {
        const QString password = readPassword(QStringLiteral("Password of %1 at %2: ").arg(line.user, line.collection));
        const Status bound = sync::bindCollection(context, line.collection, line.user, password, false);
        if (!bound) return fail(QStringLiteral("%1 was not bound: %2").arg(database, bound.text()));
        Status why;
        // The binding is read back from the database, so the printed collection is the stored one
        // (first), with the user second.
        const auto collection = sync::boundCollection(context, why);
        if (!collection) return fail(QStringLiteral("%1 was not bound: %2").arg(database, why.text()));
        // A password that cannot be kept does not fail the setup: the exit code stays 0, and a
        // note says that --sync reads it from standard input.
        const Status kept = sync::keepPasswordWaiting(collection->first, collection->second, password);
        std::fprintf(stdout, "%s syncs with %s as %s.\n", qPrintable(printableText(database)), qPrintable(printableText(collection->first)),
                     qPrintable(printableText(line.user)));
        if (!kept) std::fprintf(stdout, "The password is not kept: %s; --sync reads it from standard input.\n", qPrintable(kept.text()));
        return 0;
    });
}

int runSync(int argc, char* argv[], const CommandLine& line) {
    return onCommandDatabase(argc, argv, line, [&](const QString&, WindowContext& context) {
        Status why;
        const auto collection = sync::boundCollection(context, why);
        if (!collection) return fail(QStringLiteral("the sync did not start: %1").arg(why.text()));
        // The keyring's, else asked (on a terminal) or read from standard input.
        const auto kept = sync::keptPasswordWaiting(collection->first, collection->second);
        // Here second is the user and first is the collection, which matches the prompt's "of user
        // at collection" order.
        const QString password = kept ? *kept : readPassword(QStringLiteral("Password of %1 at %2: ").arg(collection->second, collection->first));
        sync::SyncRun run(context, password);
        // Only --allow-deletions gives the run a deletion agreement; without one, a run that would
        // delete many tasks stops and reports deletionsToConfirm.
        if (line.allowDeletions) run.agreeToDeletions({0, false, true});
        const sync::SyncOutcome out = run.run();
        std::fprintf(stdout, "Downloaded %lld, uploaded %lld, deleted here %lld, deleted on the server %lld, conflicts %lld, refused %lld.\n",
                     out.downloaded, out.uploaded, out.deletedHere, out.deletedThere, out.conflicts, out.refused);
        // This is checked before the status, so a stop for deletions gets the hint to rerun with
        // --allow-deletions.
        if (out.deletionsToConfirm > 0)
            return fail(QStringLiteral("the sync stopped: %1 (run it again with --allow-deletions to delete them)").arg(out.status.text()));
        if (!out.status) return fail(QStringLiteral("the sync stopped: %1").arg(out.status.text()));
        // A run that succeeds with conflicts exits 3. For example, an ok status with 2 conflicts
        // gives 3, and an ok status with 0 conflicts gives 0.
        return out.conflicts > 0 ? 3 : 0;
    });
}

}  // namespace ostrelin
