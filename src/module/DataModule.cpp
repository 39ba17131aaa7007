#include "TDataModule_Library.h"

#include "PlantLocale.h"
#include "Query.h"
#include "StationConfig.h"
#include "U_KORVA.h"

#include <QCoreApplication>
#include <QDir>

namespace {

constexpr auto Q_HabilitaPapel = R"(SELECT korva.habilita_papel(:senha))";
constexpr auto Q_SetNlsParameters = R"(CALL korva.set_nls_parameters())";
constexpr auto Q_SetEmpresa = R"(CALL pkg_korva.set_empresa(:empresa))";
constexpr auto Q_InsereParametroSessao = R"(INSERT INTO korva.korva_session (name, c_value, n_value)
VALUES (:name, :c_value, :n_value))";

double defaultCompany(const Database &database)
{
    const QString text = database.param(QStringLiteral("DEFAULT COMPANY")).trimmed();
    bool ok = false;
    double company = text.toDouble(&ok);
    if (!ok)
        company = plantLocale().toDouble(text, &ok);
    return ok ? company : 1.0;
}

} // namespace

void TDataModule_Library::habilitaPapel(Database &database)
{
    Query q(database.name());
    q.setSql(QString::fromUtf8(Q_HabilitaPapel));
    q.bind(QStringLiteral("senha"), StationConfig::current().rolePassword, ParamType::String);
    q.open();
}

TDataModule_Library::TDataModule_Library(QObject *parent)
    : QObject(parent), Database1(QStringLiteral("Data_Base")),
      siLangDispatcher_Main(new LanguageDispatcher(this))
{
    Database1.setParams(configuredParams(StationConfig::current()));
    // A reset of the host's handle gives a new session: it gets back what the host and
    // DBSync gave the old one. A connection of our own gets its after-connect steps.
    Database1.setSessionSetup([this](Database &database) {
        if (database.isAttached())
            restoreHostSession(database);
        else
            Database1AfterConnect(database);
    });
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library() = default;

QStringList TDataModule_Library::configuredParams(const StationConfig &config)
{
    // The keys of the plant's original driver are kept so the list reads as it always
    // did; only SERVER NAME, USER NAME, PASSWORD and DEFAULT COMPANY are used here.
    return {
        QStringLiteral("SERVER NAME=") + config.conninfo,
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("USER NAME=") + config.user,
        QStringLiteral("PASSWORD=") + config.password,
        QStringLiteral("DEFAULT COMPANY=") + QString::number(config.company),
    };
}

QString TDataModule_Library::translationFilePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("traducaodevexpress.ini"));
}

void TDataModule_Library::DataModuleCreate()
{
    loadTranslations(translationFilePath());
}

void TDataModule_Library::loadTranslations(const QString &path)
{
    // The second language of the file is the plant's.
    cxLocalizer.load(path, 1);
}

void TDataModule_Library::Database1AfterConnect(Database &database)
{
    habilitaPapel(database);

    Query q(database.name());
    q.setSql(QString::fromUtf8(Q_SetNlsParameters));
    q.execSql();

    q.setSql(QString::fromUtf8(Q_SetEmpresa));
    q.bind(QStringLiteral("empresa"), defaultCompany(database), ParamType::Float);
    q.execSql();
}

void TDataModule_Library::DBSync(PGconn *handle)
{
    // Queries here are made for one use, so none stays open on Database1 to close first.
    Database1.close();
    Database1.attach(handle);
    if (!StationConfig::current().rolePassword.isEmpty())
        habilitaPapel(Database1);

    QList<HandOverRow> handOver;
    const QString parameters = LeParametrosSessao(&handOver);
    const Variant empresa = EmpresaAtual();

    Database1.detach();
    Database1.setParams(parameters.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    Database1.attach(handle);
    m_hostHandOver = std::move(handOver);
    m_hostCompany = empresa;

    siLangDispatcher_Main->setActiveLanguage(
        LanguageFromParameter(Database1.param(QStringLiteral("LANGUAGE"))));
}

void TDataModule_Library::restoreHostSession(Database &database)
{
    if (!StationConfig::current().rolePassword.isEmpty())
        habilitaPapel(database);

    Query q(database.name());
    q.setSql(QString::fromUtf8(Q_SetNlsParameters));
    q.execSql();

    q.setSql(QString::fromUtf8(Q_SetEmpresa));
    q.bind(QStringLiteral("empresa"), m_hostCompany, ParamType::Float);
    q.execSql();

    // The hand-over rows are per backend: the new one has none.
    q.setSql(QString::fromUtf8(Q_InsereParametroSessao));
    for (const HandOverRow &row : std::as_const(m_hostHandOver)) {
        q.bind(QStringLiteral("name"), row.name, ParamType::String);
        q.bind(QStringLiteral("c_value"), row.cValue, ParamType::String);
        q.bind(QStringLiteral("n_value"), row.nValue, ParamType::Float);
        q.execSql();
    }
}
