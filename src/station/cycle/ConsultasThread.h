#pragma once

#include "CicloCaixa.h"
#include "ConsultasCiclo.h"
#include "EtiquetaDevida.h"
#include "Query.h"
#include "RecordSet.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <initializer_list>

// The reading thread's own copies of the cycle's statements, each made once with its text.
struct CicloCaixa::Consultas
{
    static void prepara(Query &q, const char *sql) { q.setSql(QString::fromUtf8(sql)); }

    Consultas()
    {
        prepara(Q_BuscaPreEtiqueta, CycleSql::Q_BuscaPreEtiqueta);
        prepara(Q_LinhaProducao, CycleSql::Q_LinhaProducao);
        prepara(Q_OrdemProducaoDefault, CycleSql::Q_OrdemProducaoDefault);
        prepara(Q_Prioridade_OP, CycleSql::Q_Prioridade_OP);
        prepara(Q_OrdemProducao, CycleSql::Q_OrdemProducao);
        prepara(Q_DetalhesProduto, CycleSql::Q_DetalhesProduto);
        prepara(Q_DestinoControlePeca, CycleSql::Q_DestinoControlePeca);
        prepara(Q_Tara, CycleSql::Q_Tara);
        prepara(Q_ValidarEtiqueta, CycleSql::Q_ValidarEtiqueta);
        prepara(Q_DestinoOP, CycleSql::Q_DestinoOP);
        prepara(Q_BloqueiaLoteProduto, CycleSql::Q_BloqueiaLoteProduto);
        prepara(Q_LoteSeparacao, CycleSql::Q_LoteSeparacao);
        prepara(Q_PreEtiqueta, CycleSql::Q_PreEtiqueta);
        prepara(Q_BuscaOPAtiva, CycleSql::Q_BuscaOPAtiva);
        prepara(Q_InsereLoteSeparacao, CycleSql::Q_InsereLoteSeparacao);
        prepara(Q_FechaLoteSeparacao, CycleSql::Q_FechaLoteSeparacao);
        prepara(Q_AtualizaLoteSeparacao, CycleSql::Q_AtualizaLoteSeparacao);
        prepara(Q_AlteraPreEtiqueta, CycleSql::Q_AlteraPreEtiqueta);
        prepara(Q_InsereLoteEntrada, CycleSql::Q_InsereLoteEntrada);
        prepara(Q_ConcluiItem, CycleSql::Q_ConcluiItem);
        prepara(Q_InsereProducao_Automatica, CycleSql::Q_InsereProducao_Automatica);
        prepara(Q_Layout_Ordem, CycleSql::Q_Layout_Ordem);
        prepara(Q_Layout, CycleSql::Q_Layout);
        prepara(Q_RegistraEtiquetaDevida, EtiquetaDevida::SqlRegistra);
    }

    // The first row of a look-up whose answer does not change within a run (the line, the
    // packaging, a destination's flags), read once for each set of values bound.
    struct Parametro
    {
        const char *nome;
        Variant valor;
        ParamType tipo;
    };
    Record umaVezPorExecucao(Query &q, std::initializer_list<Parametro> parametros)
    {
        QString chave = QString::number(quintptr(&q));
        for (const Parametro &p : parametros)
            chave +=
                p.valor.isNull() ? QStringLiteral("|\\0") : QLatin1Char('|') + p.valor.toString();
        const auto lida = lembradas.constFind(chave);
        if (lida != lembradas.constEnd())
            return *lida;
        for (const Parametro &p : parametros)
            q.bind(QString::fromLatin1(p.nome), p.valor, p.tipo);
        q.open();
        const Record linha = RecordSet::read(q).record(0);
        q.close();
        lembradas.insert(chave, linha);
        return linha;
    }
    QHash<QString, Record> lembradas;

    Query Q_BuscaPreEtiqueta, Q_LinhaProducao, Q_OrdemProducaoDefault, Q_Prioridade_OP,
        Q_OrdemProducao, Q_DetalhesProduto,
        Q_DestinoControlePeca, Q_Tara, Q_ValidarEtiqueta, Q_DestinoOP, Q_BloqueiaLoteProduto,
        Q_LoteSeparacao, Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao, Q_FechaLoteSeparacao,
        Q_AtualizaLoteSeparacao, Q_AlteraPreEtiqueta, Q_InsereLoteEntrada, Q_ConcluiItem,
        Q_InsereProducao_Automatica, Q_Layout_Ordem, Q_Layout, Q_RegistraEtiquetaDevida;
};

namespace CicloSupport {

// The first row of an open query, empty when it has none.
inline Record primeiraLinha(Query &q)
{
    return RecordSet::read(q).record(0);
}

// A row a statement returned as one JSON object (to_jsonb of a row): its fields by name,
// numbers as numbers, JSON null as null. Empty for anything but an object.
inline Record registroDeJson(const Variant &json)
{
    const QJsonObject objeto = QJsonDocument::fromJson(json.toString().toUtf8()).object();
    auto nomes = std::make_shared<QStringList>();
    QVariantList valores;
    for (auto it = objeto.begin(); it != objeto.end(); ++it) {
        *nomes << it.key().toUpper();
        valores << (it->isNull() ? Variant() : it->toVariant());
    }
    if (nomes->isEmpty())
        return {};
    return Record(std::move(nomes), std::move(valores));
}

inline double numero(const Variant &v)
{
    return v.isNull() ? 0.0 : v.toDouble();
}

// An id as its number's text ("000000101" and 101.0 both give "101").
inline QString textoId(const Variant &v)
{
    return v.isNull() ? QString() : QString::number(qRound64(v.toDouble()));
}

} // namespace CicloSupport
