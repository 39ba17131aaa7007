#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by the database (or by the connection to it). what() carries the
// database's own message, UTF-8 encoded. isConnectionLost() tells a statement that failed
// because the connection broke (and could not be brought back for it) from an SQL error.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &message, QString sqlState = {})
        : std::runtime_error(message.toStdString()), m_sqlState(std::move(sqlState))
    {
    }

    static DatabaseError connectionLost(const QString &message)
    {
        DatabaseError error(message);
        error.m_connectionLost = true;
        return error;
    }

    QString message() const { return QString::fromUtf8(what()); }
    const QString &sqlState() const { return m_sqlState; }
    bool isConnectionLost() const { return m_connectionLost; }

private:
    QString m_sqlState;
    bool m_connectionLost = false;
};
