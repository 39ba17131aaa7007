#include "U_KORVA.h"

#include "KorvaError.h"
#include "PlantLocale.h"
#include "Query.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <mutex>

namespace {

// Every query of the module runs on the database the host handed over.
constexpr QLatin1String DataBase("Data_Base");

// The statement's own clock reading, in the session's time zone (the plant's): a wall
// time like every production date stored by the module.
constexpr auto Q_DataServidor = R"(SELECT CAST(clock_timestamp() AS timestamp) AS "Data")";

constexpr auto Q_EmpresaAtual = R"(SELECT pkg_korva.get_empresa() AS "EMPRESA")";

constexpr auto Q_UsuarioAtual = R"(SELECT session_user AS "USER")";

constexpr auto Q_NomeEmpresa = R"(SELECT razao_social AS "NOME"
FROM korva_fis.empresa
WHERE codigo_empresa = :empresa)";

constexpr auto Q_LogotipoEmpresa = R"(SELECT logotipo
FROM korva_fis.empresa
WHERE codigo_empresa = pkg_korva.get_empresa())";

constexpr auto Q_ProximoSequencial = R"(SELECT nextval(:seq) AS "SEQUENCIAL")";

constexpr auto Q_LimpaClausulaIn = R"(DELETE FROM korva.clausula_in
WHERE chave = :Chave)";

constexpr auto Q_MarcaUsoLayout = R"(CALL pkg_layout_exp.setar_data_utilizacao(:id_layout_exp))";

// A value as text for the database to convert back to the column's type. Dates follow
// the plant's short date format, which the session reads day first (DateStyle DMY);
// numbers go without thousands separators and with a '.' decimal point, since
// PostgreSQL reads no other.
QString parameterText(const Variant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? formatShortDate(dt.date()) : formatDateTime(dt);
    }
    case QMetaType::QDate:
        return formatShortDate(value.toDate());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::UChar: // a byte is a number here, not a character
    case QMetaType::Short:
    case QMetaType::Int:
        return QString::number(value.toInt());
    default:
        return value.toString();
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QDateTime DataServidor()
{
    Query q(DataBase);
    q.setSql(QString::fromUtf8(Q_DataServidor));
    q.open();
    return q.value(QStringLiteral("Data")).toDateTime();
}

Variant EmpresaAtual()
{
    Query q(DataBase);
    q.setSql(QString::fromUtf8(Q_EmpresaAtual));
    q.open();
    const Variant empresa = q.value(QStringLiteral("EMPRESA"));
    return Variant(empresa.isNull() ? 0 : int(qRound64(empresa.toDouble())));
}

QString UsuarioAtual()
{
    Query q(DataBase);
    q.setSql(QString::fromUtf8(Q_UsuarioAtual));
    q.open();
    return q.value(QStringLiteral("USER")).toString();
}

QString NomeEmpresa(double codigoEmpresa)
{
    if (codigoEmpresa <= 0)
        return QStringLiteral("<Todas>");
    Query q(DataBase);
    q.setSql(QString::fromUtf8(Q_NomeEmpresa));
    q.bind(QStringLiteral("empresa"), codigoEmpresa, ParamType::Float);
    q.open();
    if (q.eof())
        return {};
    return q.value(QStringLiteral("NOME")).toString().toUpper();
}

std::optional<QImage> LogotipoEmpresa()
{
    try {
        Query q(DataBase);
        q.setSql(QString::fromUtf8(Q_LogotipoEmpresa));
        q.open();
        if (q.eof() || q.isNull(QStringLiteral("LOGOTIPO")))
            return std::nullopt;
        QImage logo;
        if (!logo.loadFromData(q.value(QStringLiteral("LOGOTIPO")).toByteArray()))
            return std::nullopt;
        return logo;
    } catch (...) {
        // A missing logo is no reason to stop a screen or a label.
        return std::nullopt;
    }
}

Variant BuscaCampo(const QString &tabela, const QString &campo, const QString &campoChave,
                   const Variant &valorChave, const QString &condicaoExtra)
{
    // The identifiers and the extra condition are constants of the calling code, never
    // operator input; only the key value travels, and it is bound.
    Query q(DataBase);
    q.addLine(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela +
              QStringLiteral(" WHERE ") + campoChave + QStringLiteral(" = :1"));
    if (!condicaoExtra.isEmpty())
        q.addLine(QStringLiteral("AND (") + condicaoExtra + QLatin1Char(')'));
    // A null key travels as NULL: as an empty text PostgreSQL would refuse it for a numeric key.
    q.bind(QStringLiteral("1"), valorChave.isNull() ? Variant() : Variant(parameterText(valorChave)),
           ParamType::String);
    q.open();
    if (q.eof())
        return {};
    return q.value(0);
}

Variant BuscaConfiguracao(const QString &campo)
{
    // The column name is a constant of the calling code, never operator input.
    Query q(DataBase);
    q.setSql(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM korva.config_korva"));
    q.open();
    if (q.eof())
        return {};
    return q.value(0);
}

double ProximoSequencial(const QString &nomeSequencia)
{
    const QString nome = nomeSequencia.trimmed();
    try {
        // The name travels bound; nextval resolves it as a relation name.
        Query q(DataBase);
        q.setSql(QString::fromUtf8(Q_ProximoSequencial));
        q.bind(QStringLiteral("seq"), nome, ParamType::String);
        q.open();
        return q.value(QStringLiteral("SEQUENCIAL")).toDouble();
    } catch (...) {
        throw KorvaError(QStringLiteral("Sequence ") + nome + QStringLiteral(" não existe!"));
    }
}

void LimpaClausulaIn(int chave)
{
    Query q(DataBase);
    q.setSql(QString::fromUtf8(Q_LimpaClausulaIn));
    q.bind(QStringLiteral("Chave"), chave, ParamType::Integer);
    q.execSql();
}

void InsereClausulaIn(int chave, const Variant &valor)
{
    QString coluna;
    if (!valor.isNull()) {
        switch (valor.typeId()) {
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Float:
        case QMetaType::Double:
        case QMetaType::UChar:
            coluna = QStringLiteral("NUMERO ) ");
            break;
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            coluna = QStringLiteral("DATA )");
            break;
        case QMetaType::QString:
            coluna = QStringLiteral("CARACTER ) ");
            break;
        default:
            break;
        }
    }
    if (coluna.isEmpty())
        throw KorvaError(QStringLiteral("Tipo de dado inválido!"));

    Query q(DataBase);
    q.setSql({QStringLiteral("INSERT INTO KORVA.CLAUSULA_IN ( CHAVE , "), coluna,
              QStringLiteral("VALUES ( :CHAVE , :DADOS )")});
    q.bind(QStringLiteral("CHAVE"), chave, ParamType::Integer);
    q.bind(QStringLiteral("DADOS"), parameterText(valor), ParamType::String);
    q.execSql();
}

void MarcaUsoLayout(const QString &databaseName, double idLayout)
{
    // Every label of every station stamps its layout's one shared row: once a minute per
    // layout is enough for a date of use right to the minute.
    static std::mutex lock;
    static QHash<QString, qint64> marcadas; // the minute each layout was last stamped in
    const QString chave = databaseName.toLower() + QLatin1Char('|') + QString::number(idLayout);
    const qint64 minuto = QDateTime::currentSecsSinceEpoch() / 60;
    {
        std::scoped_lock trava(lock);
        if (marcadas.value(chave, -1) == minuto)
            return;
    }
    Query q(databaseName);
    q.setSql(QString::fromUtf8(Q_MarcaUsoLayout));
    q.bind(QStringLiteral("ID_LAYOUT_EXP"), idLayout, ParamType::Float);
    q.execSql();
    std::scoped_lock trava(lock);
    marcadas.insert(chave, minuto);
}

QString HexParaUnicode(const QByteArray &hex)
{
    // Decoding stops at the first pair that is not two hexadecimal digits; the bytes
    // before it are kept.
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.append(char(high * 16 + low));
    }
    QString text;
    const qsizetype units = bytes.size() / 2;
    text.reserve(units);
    for (qsizetype u = 0; u < units; ++u) {
        const auto lowByte = uchar(bytes[2 * u]);
        const auto highByte = uchar(bytes[2 * u + 1]);
        text.append(QChar(char16_t(lowByte | (highByte << 8))));
    }
    return text;
}
