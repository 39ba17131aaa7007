/*
 * Keeps the labels a station still owes as database rows, each holding the whole label request in
 * binary form so that it can be printed later. registra stores a request and claims it in the same
 * statement; reclama, quita, falha and dispensa then act on it through server functions keyed by
 * the row's id and station. lista, conta and reimprime read the rows not yet dismissed. reimprime
 * turns the stored bytes back into a label, adjusted to the station's present printer port and,
 * where possible, its present layout.
 */
#include "EtiquetaDevida.h"

#include "DatabaseError.h"
#include "MensagemEtiqueta.h"
#include "Query.h"
#include "TGeraEtiquetaTesteira.h"

#include <QDataStream>
#include <QIODevice>
#include <QThread>

namespace EtiquetaDevida {

// The lock is taken in the statement that inserts the row, leaving no gap in which another session
// could claim it first. It is a session-level advisory lock: neither commit nor rollback releases
// it, just an explicit unlock or the end of the session.
const char *const SqlRegistra =
    R"(INSERT INTO korva_pcp.etiqueta_devida (id_lote_entrada, estacao, numero_caixa, pedido)
VALUES (:id_lote_entrada, :estacao, :numero_caixa, :pedido)
RETURNING pg_try_advisory_lock(1262835249, korva_pcp.chave_etiqueta_devida(id_lote_entrada)))";

namespace {

// The layout of the fields below: "KEV2" for what is written, "KEV1" (without what the
// layout was chosen from) as the rows stored before it are still read.
constexpr quint32 Marca = 0x4b455632;
constexpr quint32 MarcaSemOrigemLayout = 0x4b455631;
// Fixed so that stored rows stay readable after a Qt upgrade. Writing and reading must use the
// same version, since it decides how dates and strings are encoded.
constexpr auto VersaoStream = QDataStream::Qt_6_0;

constexpr auto Q_Reclama = R"(SELECT korva_pcp.reclama_etiqueta_devida(:id, :estacao))";
constexpr auto Q_Quita = R"(SELECT korva_pcp.quita_etiqueta_devida(:id, :estacao))";
constexpr auto Q_Falha = R"(SELECT korva_pcp.falha_etiqueta_devida(:id, :estacao, :motivo))";
constexpr auto Q_Dispensa = R"(SELECT korva_pcp.dispensa_etiqueta_devida(:id, :estacao, :motivo))";
constexpr auto Q_Solta = R"(SELECT korva_pcp.solta_etiqueta_devida(:id))";
// Dismissed rows stay in the table; the dispensada_em condition hides them here, and the count and
// the reprint query repeat it so that all three agree.
constexpr auto Q_Lista = R"(SELECT id_lote_entrada,
       numero_caixa,
       data_criacao,
       motivo
FROM korva_pcp.etiqueta_devida
WHERE estacao = :estacao
  AND dispensada_em IS NULL
ORDER BY id_lote_entrada)";
constexpr auto Q_Conta = R"(SELECT count(*)
FROM korva_pcp.etiqueta_devida
WHERE estacao = :estacao
  AND dispensada_em IS NULL)";
constexpr auto Q_Pedido = R"(SELECT numero_caixa,
       pedido
FROM korva_pcp.etiqueta_devida
WHERE id_lote_entrada = :id
  AND estacao = :estacao
  AND dispensada_em IS NULL)";

// Binds what the statements share and returns the same query, so that open() can be chained. A
// null estacao means the SQL has no such parameter, as in Q_Solta; an empty but non-null one is
// still bound.
Query &prepara(Query &q, const char *sql, double id, const QString &estacao)
{
    q.setSql(QString::fromUtf8(sql));
    q.bind(QStringLiteral("id"), id, ParamType::Float);
    if (!estacao.isNull())
        q.bind(QStringLiteral("estacao"), estacao, ParamType::String);
    return q;
}

} // namespace

// The order of the fields is the format: desserializa reads them back in exactly this sequence.
// Adding, removing or moving one needs a new marker, or stored rows would be misread. The int
// members are written as qint32 to fix their width.
QByteArray serializa(const TEtiqueta &e)
{
    QByteArray dados;
    QDataStream s(&dados, QIODevice::WriteOnly);
    s.setVersion(VersaoStream);
    s << Marca << e.usaSpoolImpressora << qint32(e.qtdEtiquetas) << e.sequencialProduto
      << e.codigoProduto << e.portaImpressora << qint32(e.qtdPC) << e.taraEmbalagem << e.taraCaixa
      << e.pesoLiquido << e.pesoBruto << e.dataProducao << e.dataImpressa << e.dataValidade
      << e.dataAbate << e.numeroCaixa << e.numeroLote << e.idTabelaPcp << e.idItemTabelaPcp
      << e.cracha << e.idCarcacaPesagem << e.idLoteEntrada << qint32(e.banda) << e.idLinhaProducao
      << e.codigoEmpresa << e.idIdioma << e.idLayoutImpressao << e.codigoFabricaCodBar
      << e.sqlFixaImpressao << e.codigoCliente << e.codigoProdutoSimilar
      << e.sequencialProdutoSimilar << e.idPallet << e.idGancheira << e.rastreabilidade
      << e.dataBaseName << e.idEtiquetaDevida << e.origemLayout.has_value();
    // The flag written just before tells the reader whether these two fields follow.
    if (e.origemLayout)
        s << e.origemLayout->operacao << e.origemLayout->reprocesso;
    return dados;
}

// Gives nullopt for an unknown marker or for data that does not fit its layout exactly; a partly
// read label is not returned.
std::optional<TEtiqueta> desserializa(const QByteArray &dados)
{
    QDataStream s(dados);
    s.setVersion(VersaoStream);
    quint32 marca = 0;
    s >> marca;
    if (marca != Marca && marca != MarcaSemOrigemLayout)
        return std::nullopt;
    TEtiqueta e;
    qint32 qtdEtiquetas = 0, qtdPC = 0, banda = 0;
    s >> e.usaSpoolImpressora >> qtdEtiquetas >> e.sequencialProduto >> e.codigoProduto >>
        e.portaImpressora >> qtdPC >> e.taraEmbalagem >> e.taraCaixa >> e.pesoLiquido >>
        e.pesoBruto >> e.dataProducao >> e.dataImpressa >> e.dataValidade >> e.dataAbate >>
        e.numeroCaixa >> e.numeroLote >> e.idTabelaPcp >> e.idItemTabelaPcp >> e.cracha >>
        e.idCarcacaPesagem >> e.idLoteEntrada >> banda >> e.idLinhaProducao >> e.codigoEmpresa >>
        e.idIdioma >> e.idLayoutImpressao >> e.codigoFabricaCodBar >> e.sqlFixaImpressao >>
        e.codigoCliente >> e.codigoProdutoSimilar >> e.sequencialProdutoSimilar >> e.idPallet >>
        e.idGancheira >> e.rastreabilidade >> e.dataBaseName >> e.idEtiquetaDevida;
    bool temOrigemLayout = false;
    // The older layout has no flag, so origemLayout stays empty and reimprime keeps the layout id
    // stored with the label.
    if (marca == Marca)
        s >> temOrigemLayout;
    if (temOrigemLayout) {
        TEtiqueta::OrigemLayout origem;
        s >> origem.operacao >> origem.reprocesso;
        e.origemLayout = origem;
    }
    // The status catches data that ends too early, and atEnd() catches bytes left over: a valid
    // record with one extra byte is rejected.
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return std::nullopt;
    e.qtdEtiquetas = qtdEtiquetas;
    e.qtdPC = qtdPC;
    e.banda = banda;
    return e;
}

// `insert` must already carry SqlRegistra, whose four parameters are bound here. The row's key is
// idEtiquetaDevida, not the label's own idLoteEntrada.
void registra(Query &insert, const QString &estacao, const TEtiqueta &etq)
{
    insert.bind(QStringLiteral("id_lote_entrada"), etq.idEtiquetaDevida, ParamType::Float);
    insert.bind(QStringLiteral("estacao"), estacao, ParamType::String);
    insert.bind(QStringLiteral("numero_caixa"),
                etq.numeroCaixa.isEmpty() ? Variant() : Variant(etq.numeroCaixa),
                ParamType::String);
    insert.bind(QStringLiteral("pedido"), serializa(etq));
    // Opened like a select because RETURNING delivers a row.
    insert.open();
    insert.close();
}

// For an insert that was rolled back: the row is gone but its session lock remains, and has to be
// released from the session that took it.
void soltaDepoisDeDesfeita(const QString &databaseName, double idLoteEntrada)
{
    try {
        Query solta(databaseName);
        prepara(solta, Q_Solta, idLoteEntrada, QString()).open();
    } catch (const std::exception &) {
        // a lost connection took the claim with it
    }
}

bool reclama(const QString &databaseName, double id, const QString &estacao)
{
    Query q(databaseName);
    prepara(q, Q_Reclama, id, estacao).open();
    return q.value(0).toBool();
}

// Blocks the calling thread while it retries. Just a lost connection is retried, and then only if
// continuar() agrees; another database error gives false at once. With pausaMs at 500 and two
// losses, the third attempt comes after about a second of pauses. continuar must hold a function,
// and pausaMs must not be negative because it is cast to unsigned.
bool quita(const QString &databaseName, double id, const QString &estacao, int pausaMs,
           const std::function<bool()> &continuar)
{
    Query apaga(databaseName);
    prepara(apaga, Q_Quita, id, estacao);
    for (;;) {
        try {
            apaga.open();
            apaga.close();
            return true;
        } catch (const DatabaseError &e) {
            if (!e.isConnectionLost() || !continuar())
                return false;
            QThread::msleep(quint64(pausaMs));
        }
    }
}

// Unlike quita, a database error here reaches the caller, with no retry.
void falha(const QString &databaseName, double id, const QString &estacao, const QString &motivo)
{
    Query q(databaseName);
    prepara(q, Q_Falha, id, estacao);
    q.bind(QStringLiteral("motivo"), motivo, ParamType::String);
    q.open();
}

bool dispensa(const QString &databaseName, double id, const QString &estacao, const QString &motivo)
{
    Query q(databaseName);
    prepara(q, Q_Dispensa, id, estacao);
    q.bind(QStringLiteral("motivo"), motivo, ParamType::String);
    q.open();
    return q.value(0).toBool();
}

QList<Devida> lista(const QString &databaseName, const QString &estacao)
{
    Query q(databaseName);
    q.setSql(QString::fromUtf8(Q_Lista));
    q.bind(QStringLiteral("estacao"), estacao, ParamType::String);
    q.open();
    QList<Devida> devidas;
    // The column numbers follow the select list of Q_Lista, and the values the member order of
    // Devida; change them together. No rows gives an empty list.
    for (; !q.eof(); q.next())
        devidas.append({q.value(0).toDouble(), q.value(1).toString(), q.value(2).toDateTime(),
                        q.value(3).toString()});
    return devidas;
}

int conta(const QString &databaseName, const QString &estacao)
{
    Query q(databaseName);
    q.setSql(QString::fromUtf8(Q_Conta));
    q.bind(QStringLiteral("estacao"), estacao, ParamType::String);
    q.open();
    // count(*) returns one row even when nothing matches, so no eof() check is needed before
    // reading it.
    return int(q.value(0).toLongLong());
}

EtiquetaEmAndamento reimprime(const QString &databaseName, double idLoteEntrada,
                              const QString &estacao, const QString &portaAtual,
                              const LayoutAtual &layoutAtual)
{
    Query q(databaseName);
    prepara(q, Q_Pedido, idLoteEntrada, estacao).open();
    // No row means the id is unknown, belongs to another station or was dismissed; the caller gets
    // an empty result.
    if (q.eof())
        return {};
    std::optional<TEtiqueta> etq = desserializa(q.value(1).toByteArray());
    if (!etq) {
        MensagemEtiqueta::registra(QStringLiteral("Etiqueta devida ilegível: caixa ") +
                                   q.value(0).toString());
        return {};
    }
    // The row's key replaces whatever id the stored bytes held, so the reprinted label refers to
    // this row.
    etq->idEtiquetaDevida = idLoteEntrada;
    etq->portaImpressora = portaAtual; // where the station prints today
    // Runs after the id and port are replaced, so layoutAtual sees the label as it will print.
    // Without a recorded origin there is nothing to choose from, and the stored layout stands.
    if (etq->origemLayout)
        etq->idLayoutImpressao = layoutAtual(*etq);
    return TGeraEtiquetaTesteira::CriarEtq(*etq, false);
}

} // namespace EtiquetaDevida
