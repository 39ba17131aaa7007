#pragma once

#include <QString>

// The station's events on standard error, one line each with its level: under the unit
// that is the journal. When standard error is the journal's stream (JOURNAL_STREAM names
// it) each line starts with the journal's priority (<3> error, <4> warning, <6> info), so
// `journalctl -p warning` finds the failures.
namespace EventLog {

enum class Level { Error, Warning, Info };

// Any thread; one whole line per call, never interleaved with another's.
void write(Level level, const QString &text);
inline void error(const QString &text)
{
    write(Level::Error, text);
}
inline void warning(const QString &text)
{
    write(Level::Warning, text);
}
inline void info(const QString &text)
{
    write(Level::Info, text);
}

// The line `write` prints, without its line end.
QByteArray line(Level level, const QString &text, bool journal);

// Qt's own messages go through `write`: its debug and info chatter and the warnings of its
// "qt.*" categories are dropped, what the program itself says is kept with its level.
void installQtMessageFilter();

} // namespace EventLog
