/*
 * Turns marked database rows into key=value text, deleting them once read, and parses a language
 * number from such a value.
 */
#include "SessionParameters.h"

#include "Query.h"

namespace {

// '*' is no wildcard for LIKE, so the pattern takes names that begin with the marker.
constexpr auto Q_LeParametros = R"(select *
from korva.korva_session
where name like '*BDE*%'
order by n_value)";

constexpr auto Q_ApagaParametros = R"(delete from korva.korva_session
where name like '*BDE*%')";

constexpr QLatin1String Marker("*BDE*");

} // namespace

QString LeParametrosSessao(QList<HandOverRow> *rows)
{
    QString text;
    Query q(QStringLiteral("Data_Base"));
    q.setSql(QString::fromUtf8(Q_LeParametros));
    q.open();
    while (!q.eof()) {
        QString name = q.value(QStringLiteral("name")).toString();
        // Copied before the marker is stripped, so the rows can be inserted again under their full
        // names.
        if (rows)
            rows->append(
                {name, q.value(QStringLiteral("c_value")), q.value(QStringLiteral("n_value"))});
        // "*BDE*LANGUAGE" with value 2 becomes "LANGUAGE=2".
        name.remove(Marker, Qt::CaseSensitive);
        text += name + QLatin1Char('=') + q.value(QStringLiteral("c_value")).toString() +
                QStringLiteral("\r\n");
        q.next();
    }
    q.close();

    q.setSql(QString::fromUtf8(Q_ApagaParametros));
    q.execSql();
    return text;
}

int LanguageFromParameter(const QString &value)
{
    bool ok = false;
    const int language = value.trimmed().toInt(&ok);
    // A number such as 7 passes through; setActiveLanguage() turns it into Portuguese.
    return ok ? language : 1;
}
