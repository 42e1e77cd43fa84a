#pragma once
// A task database in a temporary folder, with its own table file names and
// a sink that records the store's messages.
#include "data/store/schema.h"

#include <QTemporaryDir>
#include <QtTest>

namespace ostrelin::test {

struct TempDatabase {
    QTemporaryDir dir;
    DatabasePaths paths;
    RecordingSink messages;

    explicit TempDatabase(const QString& name = QStringLiteral("tasks.tsk")) {
        paths.setFileName(dir.filePath(name));
    }
    QString file() const { return paths.fileName(); }
    std::unique_ptr<WindowContext> context() {
        return std::make_unique<WindowContext>(messages, paths);
    }
};

// Puts an empty settings file into `folder`, as a user who keeps the
// program's files beside it does; returns the folder.
inline QString keepFilesBesideProgram(const QString& folder) {
    QFile settings(folder + QStringLiteral("/Ostrelin.ini"));
    if (!settings.exists() && !settings.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(settings.fileName()));
    return folder;
}

inline TaskRecord task(const QString& description, const QString& category = {},
                       const QString& owner = {}, const QString& company = {}) {
    TaskRecord r;
    r.TaskDescription = description;
    r.Category = category;
    r.Owner = owner;
    r.Company = company;
    r.Priority = Medium;
    r.Status = Pending;
    return r;
}

// A task's fields without who it is, to compare what two stores hold.
inline TaskRecord fieldsOf(TaskRecord r) {
    r.identity = {};
    return r;
}

inline qint64 insertTask(TasksTable& tasks, const TaskRecord& r) {
    tasks.buffer() = r;
    if (!tasks.insert()) qFatal("insert failed: %s", qPrintable(tasks.lastError()));
    return tasks.position();
}

// Descriptions of every task in a key order (all tasks without a key).
inline QStringList descriptionsInOrder(TasksTable& tasks, const KeyDef* key, const QString& filter = {}) {
    Reader<TaskRecord> reader(tasks, key, Filter::parse(filter));
    reader.startAtBeginning();
    QStringList out;
    while (reader.next()) out << tasks.buffer().TaskDescription;
    return out;
}

inline const KeyDef* tasksKey(const char* name) {
    const KeyDef* k = tableDef(TableId::Tasks).key(QString::fromLatin1(name));
    if (!k) qFatal("no key %s", name);
    return k;
}

}  // namespace ostrelin::test
