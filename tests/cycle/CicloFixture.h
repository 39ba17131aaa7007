/*
 * Runs the box cycle against a test database with no screen or controller: a test starts a
 * station, feeds it reading strings and queries the rows that result. estacao() has to come first,
 * since caixa() and ciclo() dereference the cycle it creates. caixa() drives the steps in order
 * and lets exceptions through, so a test of an unexpected failure catches it and calls
 * RegistraFalhaInesperada itself. What the cycle asks of its hooks piles up in chamadas, while
 * agora and etiquetaImprime steer what two of the hooks return and can change between boxes.
 */
#pragma once

#include "CicloCaixa.h"
#include "ConsultasCiclo.h"
#include "DataBaseFixture.h"
#include "ErrosProducao.h"
#include "Query.h"
#include "QtPrinters.h"
#include "RecordSet.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>

// One station's cycle on a fresh copy of the demo plant. The hooks stand for the screen
// and the controller link and record what the cycle asked of them; the server clock is a
// fixed time of the server's today (10:00 unless a test moves it).
class Ciclo : public ::testing::Test
{
protected:
    using Params = std::initializer_list<std::pair<const char *, Variant>>;

    // estacao() does not clear these, so a test that starts a second station has to compare with a
    // count taken before it.
    struct Chamadas
    {
        QStringList logs;
        QStringList respostas;
        QStringList etiquetas;
        struct Erro
        {
            int quantidade;
            QString numero;
            double idioma;
        };
        QList<Erro> etiquetasErro;
        int atualizacoes = 0;
        int falhas = 0;
    };

    void SetUp() override
    {
        // Midnight of the server's date, so it compares directly with a DATA_PRODUCAO that carries
        // no time of day.
        hoje = valor("SELECT CAST(current_date AS timestamp)").toDateTime();
        agora = QDateTime(hoje.date(), QTime(10, 0));
    }

    // A station started on a line of the screen's list.
    CicloCaixa &estacao(int linhaSelecionada)
    {
        const Record linha =
            registro("SELECT * FROM korva_pcp.linha_producao WHERE id_linha_producao = :id",
                     {{"id", linhaSelecionada}});
        ContextoCiclo ctx;
        ctx.linhaSelecionada = linha;
        ctx.estacao = QStringLiteral("ESTACAO01");
        const Variant empresa = linha.value(QStringLiteral("CODIGO_EMPRESA"));
        // The company is captured by value because linha is gone by the time the hook runs.
        ctx.parametros = [this, empresa] { return parametros(empresa); };
        ctx.reabreParametros = [this](const Variant &e) { return parametros(e); };
        ctx.log = [this](const QString &t) { chamadas.logs << t; };
        ctx.respondeControlador = [this](const QString &t) { chamadas.respostas << t; };
        ctx.aguardandoEAtualizar = [this] { ++chamadas.atualizacoes; };
        // The number is noted before the answer is given, so a print that fails still shows up in
        // etiquetas.
        ctx.imprimeEtiquetaCaixa = [this](const QString &numero) {
            chamadas.etiquetas << numero;
            return etiquetaImprime;
        };
        ctx.impressaoErro = [this](int q, const QString &n, double idioma) {
            chamadas.etiquetasErro.append({q, n, idioma});
            return true;
        };
        ctx.marcaFalhaThread = [this] { ++chamadas.falhas; };
        m_ciclo = std::make_unique<CicloCaixa>(std::move(ctx));
        // Copied once at the start: a later change to the line's row reaches these two fields only
        // through another estacao().
        m_ciclo->vEsteira = linha.value(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
        m_ciclo->vImprimiEtiquetaErro =
            linha.value(QStringLiteral("IMPRIME_ETIQUETA_ERRO")).toInt();
        // Reads agora at the moment of the call, so moving it affects a station already started.
        m_ciclo->relogio = [this] { return agora; };
        return *m_ciclo;
    }

    CicloCaixa &ciclo() { return *m_ciclo; }

    // One box as the reading thread runs it; returns the box's error text.
    QString caixa(const QString &leitura)
    {
        CicloCaixa &c = *m_ciclo;
        c.ZeraVariaveisThread();
        c.FRetorno = leitura;
        if (!c.FRetorno.isEmpty()) {
            c.ValidaPreEtiqueta();
            c.ValidaPesoPecas();
            c.GravaCaixa();
            c.FinalizaGravacao();
        }
        // Also reached when FinalizaGravacao sets the error, by which time the box itself may
        // already be recorded.
        if (!c.vERRO.isEmpty())
            c.GravaErroProducao();
        return c.vERRO;
    }

    // The reading string: product, pre-label, pieces, gross weight in grams.
    static QString leitura(qlonglong produto, qlonglong preEtiqueta, int pecas, qlonglong gramas)
    {
        // Product 1001, pre-label 1000000101, 12 pieces and 20800 g give
        // "0000010011000000101R1012%20800g". The widths are minimums: 100 pieces or more would
        // push the rest of the string along.
        return QString::asprintf("%09lld%010lldR10%02d%%%lldg", produto, preEtiqueta, pecas,
                                 gramas);
    }

    Record parametros(const Variant &empresa)
    {
        return registro(CycleSql::Q_Parametros, {{"codigo_empresa", empresa}});
    }

    Record registro(const char *sql, Params params = {})
    {
        Query q;
        q.setSql(QString::fromUtf8(sql));
        for (const auto &p : params)
            q.bind(QString::fromLatin1(p.first), p.second);
        q.open();
        return RecordSet::read(q).record(0);
    }

    // First column of the first row, or a null Variant when the query finds no row.
    Variant valor(const char *sql, Params params = {})
    {
        Query q;
        q.setSql(QString::fromUtf8(sql));
        for (const auto &p : params)
            q.bind(QString::fromLatin1(p.first), p.second);
        q.open();
        return q.eof() ? Variant() : q.value(0);
    }

    // The newest automated-production row (the station's ids follow the demo's).
    Record ultimaLinha()
    {
        return registro("SELECT * FROM korva_pcp.producao_automatica"
                        " ORDER BY id_producao_automatica DESC LIMIT 1");
    }

    // Found through the automated row, so a box whose automated row lacks its id or the
    // pre-label's does not appear here.
    Record caixaDaPreEtiqueta(qlonglong preEtiqueta)
    {
        return registro(
            "SELECT le.* FROM korva_pcp.lote_entrada le"
            " JOIN korva_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada"
            " WHERE pa.id_pre_etiqueta = :id",
            {{"id", QString::number(preEtiqueta)}});
    }

    void comoSuperusuario(const char *sql)
    {
        m_base.testDatabase().execute(QString::fromUtf8(sql));
    }

    QDateTime hoje;
    QDateTime agora;
    bool etiquetaImprime = true;
    Chamadas chamadas;

private:
    // Declared before m_ciclo so that it is destroyed after it: the cycle never outlives its
    // database.
    AttachedDataBase m_base{TestDatabase::Content::Demo};
    std::unique_ptr<CicloCaixa> m_ciclo;
};
