#pragma once
// A disk that fills: while armed, every SQLite connection opened in this
// process writes through a file system that takes `room` more bytes (of
// database files, rollback journals, everything) and then fails each write
// as a full disk does (SQLITE_FULL). It wraps the real file system, so what
// was written before is on disk for real.
#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace ostrelin::test {

class FillingDisk {
public:
    // Installs the wrapper as the default file system (once per process);
    // it passes everything through until arm() is called.
    FillingDisk() {
        static const bool installed = install();
        (void)installed;
    }
    ~FillingDisk() { disarm(); }
    void arm(long long room) { room_.store(room); }
    void disarm() { room_.store(-1); }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;  // the real file system's file, right after this struct
    };

    static inline std::atomic<long long> room_{-1};  // -1: no limit
    static inline sqlite3_vfs* real_ = nullptr;
    static inline sqlite3_vfs vfs_{};
    static inline sqlite3_io_methods methods_{};

    static sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        for (long long room = room_.load(); room >= 0;) {
            if (amount > room) return SQLITE_FULL;
            if (room_.compare_exchange_weak(room, room - amount)) break;
        }
        return realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->base.pMethods = nullptr;
        const int rc = real_->xOpen(real_, name, file->real, flags, outFlags);
        if (rc != SQLITE_OK || !file->real->pMethods) return rc;
        // Filled once, from the first real file's methods and version (the
        // real file system gives all its files the same); forwarding goes to
        // each file's own.
        static const bool filled = [&] {
            methods_ = *file->real->pMethods;
            fillMethods();
            return true;
        }();
        (void)filled;
        file->base.pMethods = &methods_;
        return SQLITE_OK;
    }

    static void fillMethods() {
        methods_.xClose = [](sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); };
        methods_.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), d, n, o); };
        methods_.xWrite = write;
        methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return realOf(f)->pMethods->xTruncate(realOf(f), n); };
        methods_.xSync = [](sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); };
        methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return realOf(f)->pMethods->xFileSize(realOf(f), n); };
        methods_.xLock = [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); };
        methods_.xUnlock = [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); };
        methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r); };
        methods_.xFileControl = [](sqlite3_file* f, int op, void* a) { return realOf(f)->pMethods->xFileControl(realOf(f), op, a); };
        methods_.xSectorSize = [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); };
        methods_.xDeviceCharacteristics = [](sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); };
        methods_.xShmMap = [](sqlite3_file* f, int p, int s, int e, void volatile** m) { return realOf(f)->pMethods->xShmMap(realOf(f), p, s, e, m); };
        methods_.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return realOf(f)->pMethods->xShmLock(realOf(f), o, n, fl); };
        methods_.xShmBarrier = [](sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); };
        methods_.xShmUnmap = [](sqlite3_file* f, int d) { return realOf(f)->pMethods->xShmUnmap(realOf(f), d); };
        methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return realOf(f)->pMethods->xFetch(realOf(f), o, n, p); };
        methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return realOf(f)->pMethods->xUnfetch(realOf(f), o, p); };
    }

    static bool install() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "filling-disk";
        vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
        vfs_.pNext = nullptr;
        vfs_.xOpen = open;
        return sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
    }
};

}  // namespace ostrelin::test
