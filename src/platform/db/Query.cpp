/*
 * Turns SQL with named parameters into a statement with $n markers, sends it with the bound values
 * kept apart, and reads the rows that come back. Changing the SQL closes the query and parses it
 * again, bind() stores values, and run() converts and sends them for both open() and execSql().
 * Only open() keeps the result, so values can be read only after it. The cursor m_row then moves
 * over rows already held in memory.
 */
#include "Query.h"

#include "DatabaseError.h"
#include "SqlParameters.h"
#include "ValueConversion.h"

#include <libpq-fe.h>

Query::Query(QString databaseName) : m_databaseName(std::move(databaseName)) {}

Query::~Query() = default;

void Query::setDatabaseName(const QString &name)
{
    // Rows of the former database are dropped; the SQL and its bound values stay for the next run.
    close();
    m_databaseName = name;
}

void Query::setSql(const QStringList &lines)
{
    close();
    m_sql = lines;
    parse();
}

void Query::addLine(const QString &line)
{
    close();
    m_sql.append(line);
    parse();
}

// Rebuilds m_params in marker order, so m_params[0] is $1 and run() can send values by position. A
// parameter whose name survives keeps its value and type: with :id bound to 5, adding a line that
// holds :lot leaves id at 5 and gives lot a null, Untyped entry.
void Query::parse()
{
    ParsedSql parsed = parseParameters(sqlText());
    std::vector<Param> params;
    params.reserve(parsed.names.size());
    for (const QString &name : parsed.names) {
        Param p{name, {}, ParamType::Untyped};
        for (const Param &old : m_params) {
            if (old.name.compare(name, Qt::CaseInsensitive) == 0) {
                p.value = old.value;
                p.type = old.type;
                break;
            }
        }
        params.push_back(std::move(p));
    }
    m_params = std::move(params);
    m_statement = std::move(parsed.statement);
}

QStringList Query::paramNames() const
{
    QStringList names;
    for (const Param &p : m_params)
        names.append(p.name);
    return names;
}

// Conversion waits for run(), so a value that does not fit its type throws there, not here. Rows
// already open stay as they are.
void Query::bind(const QString &name, const Variant &value, ParamType type)
{
    for (Param &p : m_params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.value = value;
            p.type = type;
            return;
        }
    }
    throw DatabaseError(QStringLiteral("Parâmetro %1 não encontrado").arg(name));
}

Variant Query::boundValue(const QString &name) const
{
    for (const Param &p : m_params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    }
    return {};
}

void Query::open()
{
    run(true);
}

void Query::execSql()
{
    run(false);
    m_result.reset();
}

void Query::close()
{
    m_result.reset();
    m_fieldNames.clear();
    m_sourceFieldNames.clear();
    m_row = 0;
    m_rows = 0;
}

void Query::run(bool wantRows)
{
    // Closed before anything can throw, so a failed conversion leaves no old rows that look like
    // the new result.
    close();
    const int n = int(m_params.size());
    std::vector<WireValue> wire;
    wire.reserve(n);
    for (const Param &p : m_params)
        wire.push_back(toWire(p.name, p.value, p.type));

    // libpq takes parallel C arrays. The pointers in values point into wire, which must stay alive
    // and unchanged until execute() returns.
    std::vector<const char *> values(n);
    std::vector<int> lengths(n);
    std::vector<int> formats(n);
    std::vector<Oid> types(n);
    for (int i = 0; i < n; ++i) {
        // A null pointer is what makes libpq send NULL; an empty text still needs a real pointer.
        values[i] = wire[i].isNull ? nullptr : wire[i].data.constData();
        lengths[i] = int(wire[i].data.size());
        formats[i] = wire[i].isBinary ? 1 : 0;
        types[i] = wire[i].isBinary ? 17 /* bytea */ : 0 /* let the server infer */;
    }

    Database::Result result =
        Database::named(m_databaseName)
            .execute({m_statement, n, types.data(), values.data(), lengths.data(), formats.data()});
    // PQcmdTuples gives an empty string for commands without a count, which toInt() turns into 0.
    m_rowsAffected = QByteArray(PQcmdTuples(result.get())).toInt();
    if (!wantRows)
        return;

    m_result = std::move(result);
    m_rows = PQntuples(m_result.get());
    const int columns = PQnfields(m_result.get());
    m_fieldNames.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        const QString name = QString::fromUtf8(PQfname(m_result.get(), c));
        // An unquoted identifier comes back in lower case; the plant database reports
        // those in upper case, and label layouts name fields that way.
        m_fieldNames.append(name == name.toLower() ? name.toUpper() : name);
        m_sourceFieldNames.append(name);
    }
}

bool Query::eof() const
{
    return m_row >= m_rows;
}

void Query::next()
{
    if (m_row < m_rows)
        ++m_row;
}

void Query::first()
{
    m_row = 0;
}

int Query::recordCount() const
{
    return m_rows;
}

int Query::fieldCount() const
{
    return int(m_fieldNames.size());
}

QString Query::fieldName(int index) const
{
    return m_fieldNames.value(index);
}

QMetaType::Type Query::fieldType(int index) const
{
    return typeOfColumn(PQftype(m_result.get(), checkedIndex(index)));
}

QString Query::sourceFieldName(int index) const
{
    return m_sourceFieldNames.value(index);
}

// When two columns share a name, the first one wins.
int Query::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Query::checkedIndex(int index) const
{
    if (!m_result || index < 0 || index >= fieldCount())
        throw DatabaseError(QStringLiteral("Campo de índice %1 não encontrado").arg(index));
    return index;
}

Variant Query::value(int index) const
{
    checkedIndex(index);
    // Past the last row the fields read as those of the last row, as a dataset at Eof.
    const int row = m_row < m_rows ? m_row : m_rows - 1;
    // With 3 rows and m_row at 3, row is 2; with no rows it is -1 and is caught here. libpq
    // returns an empty string for NULL, so NULL needs its own test.
    if (row < 0 || PQgetisnull(m_result.get(), row, index))
        return {};
    return fromWire(PQgetvalue(m_result.get(), row, index), PQgetlength(m_result.get(), row, index),
                    PQftype(m_result.get(), index));
}

QString Query::text(int index) const
{
    checkedIndex(index);
    const int row = m_row < m_rows ? m_row : m_rows - 1;
    if (row < 0 || PQgetisnull(m_result.get(), row, index))
        return {};
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, index),
                             PQgetlength(m_result.get(), row, index));
}

Variant Query::value(const QString &name) const
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("Campo '%1' não encontrado").arg(name));
    return value(index);
}
