#pragma once

#include <QString>

typedef struct pg_conn PGconn;

// The production module, loaded from a file and driven through its three exports.
// LibExit runs once, at the latest just before the library is unloaded: the module's
// objects created at load must not outlive its code.
class ModuleLibrary
{
public:
    // Throws std::runtime_error when the file cannot be loaded or lacks an export.
    explicit ModuleLibrary(const QString &path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    void DBSync(PGconn *handle);
    void Ex_F_ProducaoAutomatizada(bool modal);
    void LibExit();

private:
    void *resolve(const char *name);
    static void dropPendingSingleShots();

    void *m_library = nullptr;
    void (*m_DBSync)(void *, PGconn *, void *) = nullptr;
    void (*m_Ex_F_ProducaoAutomatizada)(void *, bool) = nullptr;
    void (*m_LibExit)() = nullptr;
    bool m_exited = false;
};
