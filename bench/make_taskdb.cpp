// make_taskdb N FILE: writes a task database of N generated tasks.
#include "bench/task_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

// Arguments are the task count, then the output path.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_taskdb TASKS FILE\n");
        return 2;
    }
    // toLongLong yields 0 for a count that is not a number, giving a database without tasks rather
    // than an error.
    const qint64 n = QByteArray(argv[1]).toLongLong();
    const QString path = QString::fromLocal8Bit(argv[2]);
    // Removed first so the generator starts from a new file.
    QFile::remove(path);
    QElapsedTimer t;
    t.start();
    // Exit code 1 tells a generator failure apart from the usage error's 2.
    if (!ostrelin::bench::generateTaskDatabase(path, n)) return 1;
    std::printf("%lld tasks written to %s in %.1f s\n", static_cast<long long>(n), argv[2], t.elapsed() / 1000.0);
    return 0;
}
