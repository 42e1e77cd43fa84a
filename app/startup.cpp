/*
 * Decides where the settings file and default database live. It registers the settings as the
 * program-wide profile and picks the database in use. LastDB moves to the default database after a
 * fatal failure, and a query flag is written on exit. begin must run before the frame uses the
 * settings. finish is called only after a normal end.
 */
#include "app/startup.h"

#include "data/settings/recent_databases.h"

#include "data/settings/database_paths.h"
#include "data/core/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace ostrelin {
namespace {

const QString kSection = QStringLiteral("OSTRELIN");
const QString kLastDB = QStringLiteral("LastDB");
// begin reads Sectors and discards the result; finish writes 0.
const QString kQuerySection = QStringLiteral("__Dont_Touch_Me__");
const QString kSectors = QStringLiteral("Sectors");

// Uses access with W_OK, which checks the write permission of the real user.
bool writableFolder(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

ProgramFiles locateProgramFiles(const QString& programDirectory) {
    ProgramFiles f;
    f.programDirectory = withSlash(QDir(programDirectory).absolutePath());
    const QString besideProgram = f.programDirectory + QStringLiteral("Ostrelin.ini");
    // The program folder holds the user's files only where they were put
    // there on purpose (a settings file already beside the program): a build
    // folder or ~/.local/bin is no place for tasks that a clean-up deletes.
    const bool keptBesideProgram = QFileInfo(besideProgram).isFile() && writableFolder(f.programDirectory);
    QString settingsFolder = f.programDirectory;
    QString dataFolder = f.programDirectory;
    if (!keptBesideProgram) {
        settingsFolder = withSlash(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        dataFolder = withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QDir().mkpath(settingsFolder);
        QDir().mkpath(dataFolder);
        // shippedSettings is set only when the per-user folders are used.
        if (QFileInfo(besideProgram).isFile()) f.shippedSettings = besideProgram;
    }
    f.settingsFile = settingsFolder + QStringLiteral("Ostrelin.ini");
    f.defaultDatabase = dataFolder + QStringLiteral("Ostrelin.tsk");
    return f;
}

Startup::Startup(ProgramFiles files, DatabasePaths& paths)
    : files_(std::move(files)), settings_(files_.settingsFile, files_.shippedSettings), paths_(paths) {}

// The profile is unregistered only if it is still the registered one, so a profile registered
// later by other code stays.
Startup::~Startup() {
    if (programSettings() == &settings_) setProgramSettings(nullptr);
}

void Startup::begin() {
    setProgramSettings(&settings_);
    settings_.value(kQuerySection, kSectors);  // no saved query sections are used
    QString fileName = settings_.value(kSection, kLastDB);
    // A LastDB made only of blanks falls back to the default database.
    if (fileName.trimmed().isEmpty()) fileName = files_.defaultDatabase;
    setDatabase(fileName);
}

void Startup::setDatabase(const QString& fileName) {
    paths_.setFileName(fileName);
    settings_.setValue(kSection, kLastDB, fileName);
    rememberDatabase(settings_, fileName);
}

QString Startup::afterFatalFailure(const Message& message) {
    // A lock failure returns empty, so LastDB stays unchanged.
    if (message.lockFailure) return {};
    const QString failed = QFileInfo(splitTableAddress(message.file).filePath).absoluteFilePath();
    const QString last = settings_.value(kSection, kLastDB);
    // Returns empty when LastDB is blank, names a different file than the failed one, or the
    // failed file is already the default. Comparisons use absolute paths.
    if (last.trimmed().isEmpty() || QFileInfo(last).absoluteFilePath() != failed ||
        failed == QFileInfo(files_.defaultDatabase).absoluteFilePath())
        return {};
    settings_.setValue(kSection, kLastDB, files_.defaultDatabase);
    return QStringLiteral("The next start opens %1; use Open Task Database to return to %2.")
        .arg(files_.defaultDatabase, last);
}

// Writes the Sectors value once the frame has closed; main skips this after a fatal message.
void Startup::finish() { settings_.setValue(kQuerySection, kSectors, QStringLiteral("0")); }

}  // namespace ostrelin
