#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by the database (or by the connection to it). what() carries the
// database's own message, UTF-8 encoded.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &message, QString sqlState = {})
        : std::runtime_error(message.toStdString()), m_sqlState(std::move(sqlState))
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
    const QString &sqlState() const { return m_sqlState; }
    bool isConnectionLost() const { return false; }

private:
    QString m_sqlState;
};
