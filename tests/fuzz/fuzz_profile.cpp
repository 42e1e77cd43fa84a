// Fuzzes the settings file: whatever bytes the file holds, writing LastDB
// must give LastDB back, leave every other value as it read before, and
// writing the same value again must not change a byte.
#include "data/settings/profile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

using namespace ostrelin;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ostrelin.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    PrivateProfile profile(path);
    const std::pair<const char*, const char*> others[] = {{"Main", "Maximize"}, {"BrowseTasks", "XPos"}, {"x", "y"}};
    QStringList before;
    for (auto [section, key] : others) before << profile.value(QString::fromLatin1(section), QString::fromLatin1(key));
    profile.value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"));

    const QString lastDB = QStringLiteral("/data/tasks \u00e4.tsk");
    if (!profile.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), lastDB)) std::abort();
    if (profile.value(QStringLiteral("ostrelin"), QStringLiteral("lastdb")) != lastDB) std::abort();
    QStringList after;
    for (auto [section, key] : others) after << profile.value(QString::fromLatin1(section), QString::fromLatin1(key));
    // A new [OSTRELIN] section may end another section that had no key yet;
    // values already there stay as they were.
    for (int i = 0; i < before.size(); ++i)
        if (!before[i].isEmpty() && before[i] != after[i]) std::abort();
    const QByteArray once = contents(path);
    if (!profile.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), lastDB)) std::abort();
    if (contents(path) != once) std::abort();
    return 0;
}
