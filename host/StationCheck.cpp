/*
 * Tests a station's set-up step by step, from the configuration file through the database session
 * to the printer and the line's equipment, and prints each result as it is known. A failed
 * connection returns at once; later failures are noted in Relatorio and the following steps still
 * run. Lookups made through consulta need the Database attached to the HostSession's connection,
 * so the attach comes before them. The line's row decides the company used to find the station's
 * row, which in turn gives the printer route.
 */
#include "StationCheck.h"

#include "ConsultasCiclo.h"
#include "Database.h"
#include "HostSession.h"
#include "LeiturasCaixa.h"
#include "MessageBoxes.h"
#include "Query.h"
#include "RecordSet.h"
#include "StationConfig.h"
#include "StationSql.h"
#include "TDataModule_Library.h"
#include "U_KORVA.h"
#include "VerificaImpressora.h"

#include <QFileInfo>
#include <cstdio>
#include <libpq-fe.h>

namespace {

// Whether the session may write what a station writes, once its role is enabled.
constexpr auto Q_DireitosSessao = R"(SELECT korva.sessao_habilitada() AS habilitada)";

// Remembers whether a printed result spoilt the check. The flag is set but never cleared, so a
// later OK cannot hide an earlier failure.
class Relatorio
{
public:
    void ok(const QString &item, const QString &detalhe = {})
    {
        std::printf("OK    %s%s\n", qPrintable(item),
                    detalhe.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + detalhe));
    }
    void falha(const QString &item, const QString &motivo)
    {
        m_falhou = true;
        std::printf("FAIL  %s: %s\n", qPrintable(item), qPrintable(motivo));
    }
    // An item left unchecked counts as a failure, so the exit code cannot be 0 when a step was
    // skipped because an earlier one failed.
    void naoVerificado(const QString &item, const QString &porque)
    {
        m_falhou = true;
        std::printf("--    %s: not checked (%s)\n", qPrintable(item), qPrintable(porque));
    }
    // An empty problema means the check passed; otherwise mude, what to change, follows it on the
    // same line.
    void resultado(const QString &item, const QString &problema, const QString &mude)
    {
        if (problema.isEmpty())
            ok(item);
        else
            falha(item, problema + QStringLiteral("; ") + mude);
    }
    bool falhou() const { return m_falhou; }

private:
    bool m_falhou = false;
};

// A message on one line: the database's context lines and severity prefix left out.
QString semPonto(const QString &mensagem)
{
    // For example, the lines "ERROR:  no such company." and "CONTEXT:  SQL statement" come out as
    // "no such company".
    QStringList linhas;
    for (QString linha : mensagem.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        linha = linha.trimmed();
        // Ends the loop rather than skipping one line, because the context may run over several
        // lines.
        if (linha.startsWith(QLatin1String("CONTEXT:")))
            break;
        // 6 is the length of "ERROR:"; the second trim removes the blanks that followed it.
        if (linha.startsWith(QLatin1String("ERROR:")))
            linha = linha.mid(6).trimmed();
        linhas << linha;
    }
    QString texto = linhas.join(QLatin1Char(' '));
    // The callers go on with "; " or a closing bracket, so full stops at the end would stand in
    // mid-sentence.
    while (texto.endsWith(QLatin1Char('.')))
        texto.chop(1);
    return texto;
}

// Runs one query on Data_Base and returns its first row; further rows are ignored. Callers take an
// empty record as "no such row" and must catch what the query throws.
Record consulta(const char *sql, const std::initializer_list<std::pair<QString, Variant>> &params)
{
    Query q(QStringLiteral("Data_Base"));
    q.setSql(QString::fromUtf8(sql));
    for (const auto &[nome, valor] : params)
        q.bind(nome, valor, ParamType::Untyped);
    q.open();
    return RecordSet::read(q).record(0);
}

} // namespace

int checkStation(const StationConfig &config, int line)
{
    Relatorio r;
    // no message box may wait for someone while the module's code runs here
    setMessageBoxPresenter([](const MessageBoxRequest &) { return QMessageBox::Ok; });

    const QString arquivo = QStringLiteral("configuration ") + config.path;
    // Both findings are about the same file, and an unreadable one is reported first: its keys say
    // nothing then.
    const QStringList desconhecidas = StationConfig::unknownKeys(config.path);
    if (!QFileInfo(config.path).isReadable())
        r.falha(arquivo, QStringLiteral("cannot be read by this user"));
    else if (!desconhecidas.isEmpty())
        r.falha(arquivo, QStringLiteral("unknown keys: ") +
                             desconhecidas.join(QStringLiteral(", ")) +
                             QStringLiteral("; correct or remove them (korva-host --help lists "
                                            "the keys)"));
    else
        r.ok(arquivo);

    const QString banco = QStringLiteral("database");
    HostSession session;
    try {
        session.open(config);
        r.ok(banco, HostSession::conninfoWithoutPassword(config.conninfo));
    } catch (const std::exception &e) {
        r.falha(banco, semPonto(QString::fromUtf8(e.what())) +
                           QStringLiteral("; change database/conninfo (or database/user, "
                                          "database/password)"));
        r.naoVerificado(QStringLiteral("everything else"), QStringLiteral("no database"));
        return 1;
    }
    // A refused company does not end the check: the connection still works, so the remaining steps
    // can report their own problems in the same run.
    try {
        session.prepare(config);
        r.ok(QStringLiteral("company"), QString::number(config.company));
    } catch (const std::exception &e) {
        r.falha(QStringLiteral("company %1").arg(config.company),
                semPonto(QString::fromUtf8(e.what())) + QStringLiteral("; change session/company"));
    }

    // This object works on the session's connection and does not open a second one, so what
    // prepare set and the role enabled below hold for the later queries too.
    Database dataBase(QStringLiteral("Data_Base"));
    dataBase.attach(session.handle());
    // run() hands over to this check before it reaches its own setCurrent, so the configuration is
    // made current here, ahead of the module's code.
    StationConfig::setCurrent(config);
    const QString papel = QStringLiteral("role password");
    if (config.rolePassword.isEmpty()) {
        r.falha(papel, QStringLiteral("none configured; set database/role_password to the "
                                      "password of the role KORVA_USER"));
    } else {
        try {
            TDataModule_Library::habilitaPapel(dataBase);
            // Asked separately because a role password that is accepted does not yet prove that
            // the session may write.
            const bool habilitada =
                consulta(Q_DireitosSessao, {}).value(QStringLiteral("HABILITADA")).toBool();
            if (habilitada)
                r.ok(papel, QStringLiteral("the session is enabled for the station's writes"));
            else
                r.falha(papel, QStringLiteral("accepted, but the session is not enabled; ask the "
                                              "database administrator"));
        } catch (const std::exception &e) {
            r.falha(papel, QStringLiteral("refused by the database (") +
                               semPonto(QString::fromUtf8(e.what())) +
                               QStringLiteral("); change database/role_password"));
        }
    }
    // the hand-over the host writes at every start, rolled back
    const QString direitos = QStringLiteral("login's rights");
    // handOver's inserts run inside this transaction, so they are really tried against the login's
    // rights without leaving rows for a module to read.
    PQclear(PQexec(session.handle(), "BEGIN"));
    try {
        session.handOver(config);
        r.ok(direitos, QStringLiteral("login ") + QString::fromUtf8(PQuser(session.handle())));
    } catch (const std::exception &e) {
        r.falha(direitos, semPonto(QString::fromUtf8(e.what())) +
                              QStringLiteral("; grant the login the station's role"));
    }
    // Needed after a failure as well: PostgreSQL refuses further queries in an aborted transaction
    // until it is ended, and the lookups below use the same connection.
    PQclear(PQexec(session.handle(), "ROLLBACK"));

    // the station's name as the screen shows it, and its rows for the line's company
    const QString estacao = TerminalAtual();
    // Stays empty when no line was asked for or none was found; the equipment check at the end
    // relies on that.
    Record linha;
    // The configured company holds unless the line's row names its own. With company 1 configured
    // and a line of company 3, the station's row is looked up for company 3.
    qint64 empresa = config.company;
    if (line > 0) {
        const QString item = QStringLiteral("line %1").arg(line);
        try {
            linha =
                consulta(CycleSql::Q_LinhaProducao, {{QStringLiteral("id_linha_producao"), line}});
        } catch (const std::exception &e) {
            r.falha(item, semPonto(QString::fromUtf8(e.what())));
        }
        if (linha.isEmpty()) {
            r.falha(item, QStringLiteral("not an active automated line of this login "
                                         "(korva_pcp.linha_producao, usuario_linha_producao); "
                                         "give another --line ID or enable the line for the "
                                         "login"));
        } else {
            empresa = linha.value(QStringLiteral("CODIGO_EMPRESA")).toLongLong();
            // An empty supplier is reported as "reader and scale".
            const QString fornecedor =
                linha.value(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
            r.ok(item,
                 QStringLiteral("%1, company %2, equipment %3")
                     .arg(linha.value(QStringLiteral("DESCRICAO")).toString())
                     .arg(empresa)
                     .arg(fornecedor.isEmpty() ? QStringLiteral("reader and scale") : fornecedor));
        }
    }

    const QString itemEstacao = QStringLiteral("station %1").arg(estacao);
    Record parametros;
    try {
        parametros =
            consulta(Sql::Q_ParametrosProducao, {{QStringLiteral("NOME_ESTACAO"), estacao},
                                                 {QStringLiteral("codigo_empresa"), empresa}});
    } catch (const std::exception &e) {
        r.falha(itemEstacao, semPonto(QString::fromUtf8(e.what())));
    }
    if (parametros.isEmpty())
        r.falha(itemEstacao,
                QStringLiteral("no row in korva_pcp.parametro_balanca for company %1; set "
                               "station/computer_name to the station's name in the plant's rows, "
                               "or add its row")
                    .arg(empresa));
    else
        r.ok(itemEstacao, QStringLiteral("company %1").arg(empresa));

    const QString porta = parametros.value(QStringLiteral("PORTA_IMPRESSORA_1")).toString();
    // Without a station row the route is empty, and trimming leaves just "printer route" as the
    // item's name.
    const QString impressora = QStringLiteral("printer route %1").arg(porta).trimmed();
    const QString mude = QStringLiteral("change korva_pcp.parametro_balanca.porta_impressora_1 of "
                                        "station %1, or the printer")
                             .arg(estacao);
    if (parametros.isEmpty()) {
        r.naoVerificado(impressora, QStringLiteral("no station row"));
    } else {
        // The printer is tried with AlcancaImpressora only when VerificaImpressora found no
        // problem, so the first problem found is the one shown.
        QString problema = VerificaImpressora(true, porta);
        if (problema.isEmpty())
            problema = AlcancaImpressora(porta);
        r.resultado(impressora, problema, mude);
    }

    // Printed directly and not through naoVerificado: leaving out --line is the caller's choice
    // and must not turn the exit code into 1.
    if (line <= 0) {
        std::printf("--    line equipment: not checked (give --line ID)\n");
    } else if (!linha.isEmpty()) {
        // Each piece of equipment gets its own result line. A line that was asked for but not
        // found is not mentioned again, since it has already failed above.
        for (const EquipamentoVerificado &e : verificaEquipamentoLinha(linha, estacao))
            r.resultado(e.equipamento, e.problema,
                        QStringLiteral("change the row or bring the equipment up"));
    }
    // Lets go of the connection before the session, which owns it, closes it on return.
    dataBase.detach();
    return r.falhou() ? 1 : 0;
}
