#pragma once

#include "Database.h"
#include "GridLocalizer.h"
#include "LanguageDispatcher.h"
#include "SessionParameters.h"

#include <QObject>
#include <QStringList>

struct StationConfig;

// The module's data module: the database every query names ("Data_Base"), the user's
// language and the grid texts. Created at module load; Database1 stays detached (it
// would connect by itself on the first query) until DBSync hands it the host's session.
class TDataModule_Library : public QObject
{
    Q_OBJECT

public:
    explicit TDataModule_Library(QObject *parent = nullptr);
    ~TDataModule_Library() override; // drops the host's handle without closing it

    // Takes over the host's open connection, enables the role with the configured role
    // password (when one is configured), replaces the parameters with the ones the host
    // left in the hand-over table and selects the user's language. A failure leaves
    // Database1 attached with its previous parameters and the language as it was.
    // What the host's session had (hand-over rows, company) is kept: a reset of the
    // connection gives it back to the new session.
    void DBSync(PGconn *handle);

    // Runs once Database1 has opened a connection of its own: enables the role, sets the
    // session's formats and the default company. The first failing statement stops
    // the rest and propagates to the query that caused the connection.
    static void Database1AfterConnect(Database &database);

    // Enables the session for the station's writes with the configured role password: the
    // login alone may only read. Throws the database's error for a wrong password.
    static void habilitaPapel(Database &database);

    // The parameters Database1 connects with until DBSync replaces them.
    static QStringList configuredParams(const StationConfig &config);

    // The translation file beside the host executable.
    static QString translationFilePath();
    // Loads a translation file into cxLocalizer; a missing file leaves it inactive.
    void loadTranslations(const QString &path);

    Database Database1;
    LanguageDispatcher *const siLangDispatcher_Main;
    GridLocalizer cxLocalizer;

private:
    void DataModuleCreate();
    // Session set-up after a reset of the host's handle: the role, the session's formats,
    // the company and the hand-over rows as DBSync found them.
    void restoreHostSession(Database &database);

    QList<HandOverRow> m_hostHandOver;
    Variant m_hostCompany;
};
