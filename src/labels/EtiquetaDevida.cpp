#include "EtiquetaDevida.h"

#include "DatabaseError.h"
#include "MensagemEtiqueta.h"
#include "Query.h"
#include "TGeraEtiquetaTesteira.h"

#include <QDataStream>
#include <QIODevice>
#include <QSet>
#include <QThread>
#include <mutex>

namespace EtiquetaDevida {

const char *const SqlRegistra =
    "INSERT INTO korva_pcp.etiqueta_devida (id_lote_entrada, estacao, numero_caixa, pedido)"
    " VALUES (:id_lote_entrada, :estacao, :numero_caixa, :pedido)";

namespace {

constexpr quint32 Marca = 0x4b455631; // "KEV1": the layout of the fields below
constexpr auto VersaoStream = QDataStream::Qt_6_0;

std::mutex travaAndamento;
QSet<qint64> emAndamento; // ids of the boxes whose owed label a job of this process prints

} // namespace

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
      << e.dataBaseName << e.idEtiquetaDevida;
    return dados;
}

std::optional<TEtiqueta> desserializa(const QByteArray &dados)
{
    QDataStream s(dados);
    s.setVersion(VersaoStream);
    quint32 marca = 0;
    s >> marca;
    if (marca != Marca)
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
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return std::nullopt;
    e.qtdEtiquetas = qtdEtiquetas;
    e.qtdPC = qtdPC;
    e.banda = banda;
    return e;
}

void registra(Query &insert, const QString &estacao, const TEtiqueta &etq)
{
    insert.bind(QStringLiteral("id_lote_entrada"), etq.idEtiquetaDevida, ParamType::Float);
    insert.bind(QStringLiteral("estacao"), estacao, ParamType::String);
    insert.bind(QStringLiteral("numero_caixa"),
                etq.numeroCaixa.isEmpty() ? Variant() : Variant(etq.numeroCaixa),
                ParamType::String);
    insert.bind(QStringLiteral("pedido"), serializa(etq));
    insert.execSql();
}

bool quita(const QString &databaseName, double idLoteEntrada, int pausaMs,
           const std::function<bool()> &continuar)
{
    Query apaga(databaseName);
    apaga.setSql(QStringLiteral("DELETE FROM korva_pcp.etiqueta_devida"
                                " WHERE id_lote_entrada = :id_lote_entrada"));
    apaga.bind(QStringLiteral("id_lote_entrada"), idLoteEntrada, ParamType::Float);
    for (;;) {
        try {
            apaga.execSql();
            return true;
        } catch (const DatabaseError &e) {
            // the label is out: printing it again would be a second label, so only the
            // mark is tried again
            if (!e.isConnectionLost() || !continuar())
                return false;
            QThread::msleep(quint64(pausaMs));
        }
    }
}

int imprimePendentes(const QString &databaseName, const QString &estacao)
{
    Query devidas(databaseName);
    devidas.setSql(QStringLiteral("SELECT id_lote_entrada, numero_caixa, pedido"
                                  " FROM korva_pcp.etiqueta_devida WHERE estacao = :estacao"
                                  " ORDER BY id_lote_entrada"));
    devidas.bind(QStringLiteral("estacao"), estacao, ParamType::String);
    devidas.open();
    int iniciadas = 0;
    for (; !devidas.eof(); devidas.next()) {
        const double id = devidas.value(0).toDouble();
        {
            std::scoped_lock trava(travaAndamento);
            if (emAndamento.contains(qint64(id)))
                continue;
        }
        std::optional<TEtiqueta> etq = desserializa(devidas.value(2).toByteArray());
        if (!etq) {
            MensagemEtiqueta::registra(QStringLiteral("Etiqueta devida ilegível: caixa ") +
                                       devidas.value(1).toString());
            continue;
        }
        etq->idEtiquetaDevida = id;
        if (TGeraEtiquetaTesteira::CriarEtq(*etq, false).iniciada())
            ++iniciadas;
    }
    devidas.close();
    return iniciadas;
}

EmAndamento::EmAndamento(double idLoteEntrada) : m_id(idLoteEntrada)
{
    std::scoped_lock trava(travaAndamento);
    emAndamento.insert(qint64(m_id));
}

EmAndamento::~EmAndamento()
{
    std::scoped_lock trava(travaAndamento);
    emAndamento.remove(qint64(m_id));
}

} // namespace EtiquetaDevida
