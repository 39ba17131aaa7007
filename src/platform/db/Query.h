#pragma once

#include "Database.h"
#include "Variant.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

enum class ParamType { Untyped, String, Integer, Float, DateTime };

// A statement on a named database: SQL held as lines, named parameters (":name") bound
// by value, and after open() a result read by field name (case-insensitive) or index.
// Parameters are never spliced into the SQL text; markers inside string literals, quoted
// identifiers, comments and "::" casts are not parameters.
//
// Result column names follow the plant database's rule: an all-lower-case name (an
// unquoted identifier) is reported in upper case, any other name as it stands.
class Query
{
public:
    explicit Query(QString databaseName = QStringLiteral("Data_Base"));
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    const QString &databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &name);

    // SQL as lines, joined with line breaks when sent. Changing it closes the query and
    // drops bound values of parameters that no longer appear.
    const QStringList &sql() const { return m_sql; }
    void setSql(const QStringList &lines);
    void setSql(const QString &text) { setSql(QStringList{text}); }
    void addLine(const QString &line);
    void clearSql() { setSql(QStringList{}); }
    QString sqlText() const { return m_sql.join(QLatin1Char('\n')); }

    QStringList paramNames() const; // in order of first appearance
    // Binds by name (case-insensitive). The type converts the value before it is sent:
    // String sends its text, Integer and Float their number, DateTime a timestamp.
    // Throws DatabaseError for a name the SQL does not hold.
    void bind(const QString &name, const Variant &value, ParamType type = ParamType::Untyped);
    Variant boundValue(const QString &name) const;

    void open();    // runs the statement and keeps its rows
    void execSql(); // runs a statement without a result
    void close();
    bool isOpen() const { return m_result != nullptr; }
    int rowsAffected() const { return m_rowsAffected; }

    // Cursor over the rows of an open query.
    bool eof() const;
    void next();
    void first();
    int recordCount() const;

    int fieldCount() const;
    QString fieldName(int index) const;         // by the reporting rule above
    QString sourceFieldName(int index) const;   // as the database named it, for quoting
    int fieldIndex(const QString &name) const;  // -1 when absent
    QMetaType::Type fieldType(int index) const; // the type its values read as
    Variant value(int index) const;
    QString text(int index) const;            // the field as the database wrote it; null for NULL
    Variant value(const QString &name) const; // throws DatabaseError for an unknown field
    bool isNull(const QString &name) const { return value(name).isNull(); }

private:
    struct Param
    {
        QString name;
        Variant value;
        ParamType type = ParamType::Untyped;
    };

    void parse();
    void run(bool wantRows);
    int checkedIndex(int index) const;

    QString m_databaseName;
    QStringList m_sql;
    QByteArray m_statement; // SQL with $n markers, UTF-8
    std::vector<Param> m_params;
    Database::Result m_result;
    QStringList m_fieldNames;
    QStringList m_sourceFieldNames;
    int m_row = 0;
    int m_rows = 0;
    int m_rowsAffected = 0;
};
