#include "bench/bench_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

namespace ostrelin::bench {

double sqliteSeconds(const QString& file, const QString& sql, int times) {
    auto run = [&](const QString& script) {
        QTemporaryFile f;
        f.open();
        f.write(script.toUtf8());
        f.flush();
        QProcess p;
        p.setStandardInputFile(f.fileName());
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("sqlite3"), {file});
        p.waitForFinished(-1);
        if (p.exitCode() != 0) std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        return t.nsecsElapsed() / 1e9;
    };
    QString script;
    QString statement = sql.trimmed();
    if (!statement.endsWith(QLatin1Char(';'))) statement += QLatin1Char(';');
    for (int i = 0; i < times; ++i) script += statement + QLatin1Char('\n');
    // The fastest start-up and the fastest run, each of five: a slow start-up
    // taken off a fast run would flatter the tool.
    double baseline = 1e9, total = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt) {
        baseline = std::min(baseline, run(QStringLiteral("SELECT 1;\n")));
        total = std::min(total, run(script));
    }
    return std::max((total - baseline) / times, 1e-7);
}

double ourSeconds(const std::function<void()>& work, int times) {
    double best = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < times; ++i) work();
        best = std::min(best, t.nsecsElapsed() / 1e9 / times);
    }
    return best;
}

QString literal(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    return QString::number(v.toLongLong());
}

QString inlined(QString sql, const QVariantList& params) {
    for (const auto& v : params) sql.replace(sql.indexOf(QLatin1Char('?')), 1, literal(v));
    return sql;
}

int repeatsFor(double roughSeconds) { return std::clamp(int(0.3 / std::max(roughSeconds, 1e-6)), 1, 500); }

void printHeader() {
    std::printf("| %-52s | %10s | %10s | %5s |\n", "operation", "ours ms", "sqlite3 ms", "ratio");
    std::printf("|%s|%s|%s|%s|\n", QByteArray(54, '-').constData(), QByteArray(12, '-').constData(),
                QByteArray(12, '-').constData(), QByteArray(7, '-').constData());
}

void report(const QString& name, double ours, double theirs) {
    std::printf("| %-52s | %10.3f | %10.3f | %5.2f |\n", qPrintable(name), ours * 1000, theirs * 1000, ours / theirs);
    std::fflush(stdout);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double statusMegabytes(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

}  // namespace ostrelin::bench
