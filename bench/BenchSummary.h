#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// The headline figures `./run bench` gathers into its one table. Each benchmark appends
// its own to the file KORVA_BENCH_SUMMARY names, one line each: the figure, a tab, its
// value as printf formats it, a tab, how it was measured. Without the variable, nothing.
[[gnu::format(printf, 3, 4)]] inline void benchFigure(const char *figure, const char *how,
                                                      const char *format, ...)
{
    const char *path = std::getenv("KORVA_BENCH_SUMMARY");
    if (!path || !*path)
        return;
    std::FILE *out = std::fopen(path, "a");
    if (!out)
        return;
    std::fprintf(out, "%s\t", figure);
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fprintf(out, "\t%s\n", how);
    std::fclose(out);
}
