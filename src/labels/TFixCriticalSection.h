#pragma once

#include <mutex>

// The module-wide label lock: a mutex alone on its cache line, so the jobs that contend
// for it do not also contend for the memory of whatever would sit beside it.
struct alignas(128) TFixCriticalSection
{
    std::mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};
static_assert(sizeof(TFixCriticalSection) == 128);

// Held for the whole run of every label job whose spool switch is off; lives as long as
// the module.
TFixCriticalSection &labelLock();
