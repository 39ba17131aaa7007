#pragma once

#include <QString>

class QPrinter;

// A report that lays out its own pages: it sets the printer's paper and margins and
// paints every page onto it. The preview window shows one, and prints it.
class Report
{
public:
    virtual ~Report() = default;

    virtual QString title() const = 0;
    // Sets the paper and margins on `printer`, then paints every page onto it. Throws
    // when the report cannot be produced.
    virtual void print(QPrinter &printer) = 0;
};
