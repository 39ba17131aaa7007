#pragma once

#include "DataBaseFixture.h"
#include "MensagemEtiqueta.h"
#include "PrintServer.h"
#include "PrinterCapture.h"
#include "Query.h"
#include "QtPrinters.h"
#include "StationConfig.h"
#include "TEtiqueta.h"
#include "TGeraEtiquetaTesteira.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <unistd.h>

// Labels of the demo plant's station ESTACAO01 on a fresh copy of the plant, printed to
// three raw queues of the run's print server, each with a capture behind it. Operator
// messages are collected: the station runs as an unattended one, whose messages are logged
// and close themselves at once.
class Impressao : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_base = std::make_unique<AttachedDataBase>(TestDatabase::Content::Demo);
        s_filas = std::make_unique<PrintQueues>();
        const QString prefixo = QStringLiteral("AA%1_").arg(::getpid());
        // in the server's list (by name) the text printer comes before the label printer
        s_generico = std::make_unique<Fila>(prefixo + QStringLiteral("Generic_text_printer"));
        s_rotulo = std::make_unique<Fila>(prefixo + QStringLiteral("Label_GENERIC_1"));
        s_atual = std::make_unique<Fila>(prefixo + QStringLiteral("Atual"));
    }
    static void TearDownTestSuite()
    {
        s_generico.reset();
        s_rotulo.reset();
        s_atual.reset();
        s_filas.reset();
        s_base.reset();
    }

    void SetUp() override
    {
        StationConfig config = StationConfig::current();
        config.computerName = QStringLiteral("ESTACAO01");
        config.labelMessageTimeoutMs = 1;
        StationConfig::setCurrent(config);
        MensagemEtiqueta::defineSemOperador(true);
        MensagemEtiqueta::defineRegistro([this](const QString &m) {
            std::scoped_lock lock(m_mensagensLock);
            m_mensagens << m.mid(QStringLiteral("Etiqueta: ").size());
        });
        TGeraEtiquetaTesteira::definePausaAposEtiqueta(std::chrono::milliseconds(0));
        PrintServer::selectPrinter(s_atual->nome);
        for (Fila *f : {s_generico.get(), s_rotulo.get(), s_atual.get()})
            f->marca = f->captura.jobCount();
        ASSERT_TRUE(m_pasta.isValid());
    }
    void TearDown() override { MensagemEtiqueta::defineRegistro({}); }

    struct Fila
    {
        explicit Fila(const QString &n) : nome(n) { s_filas->add(nome, captura.deviceUri()); }
        QString nome;
        PrinterCapture captura;
        int marca = 0; // jobs before the test
    };

    // The jobs a queue received during the test, once it has `quantos`.
    static QByteArrayList recebidos(Fila &f, int quantos)
    {
        waitUntil([&] { return f.captura.jobCount() - f.marca >= quantos; }, 20000);
        return f.captura.jobs().mid(f.marca);
    }
    // No job reached the queue during the test (once the server has handed on what it had).
    static bool nadaRecebido(Fila &f)
    {
        waitUntil([] { return false; }, 300);
        return f.captura.jobCount() == f.marca;
    }

    QStringList mensagens()
    {
        std::scoped_lock lock(m_mensagensLock);
        return m_mensagens;
    }

    // A label job run to its end, the GUI thread serving its messages meanwhile.
    void roda(const TEtiqueta &etq)
    {
        const EtiquetaEmAndamento job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
        ASSERT_TRUE(waitUntil([&] { return job.processoTerminado(); }, 30000));
    }

    static QString lit(const QString &texto)
    {
        return texto.isNull()
                   ? QStringLiteral("NULL")
                   : QLatin1Char('\'') +
                         QString(texto).replace(QLatin1Char('\''), QStringLiteral("''")) +
                         QLatin1Char('\'');
    }
    static void executa(const QString &sql) { s_base->testDatabase().execute(sql); }

    // A layout row (ZPL when novo is 1), replacing one of that id.
    static void layout(double id, const QString &sql, const QString &zpl203,
                       const QString &zpl300 = {}, const QString &zpl600 = {}, int novo = 1,
                       int ativo = 1)
    {
        executa(QStringLiteral("INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao, sql,"
                               " ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi,"
                               " layout_etiqueta_600dpi) VALUES (%1, 'TESTE %1', %2, %3, %4, %5,"
                               " %6, %7) ON CONFLICT (id_layout_exp) DO UPDATE SET (sql, ativo,"
                               " novo_layout, layout_etiqueta, layout_etiqueta_300dpi,"
                               " layout_etiqueta_600dpi) = (EXCLUDED.sql, EXCLUDED.ativo,"
                               " EXCLUDED.novo_layout, EXCLUDED.layout_etiqueta,"
                               " EXCLUDED.layout_etiqueta_300dpi, EXCLUDED.layout_etiqueta_600dpi)")
                    .arg(id)
                    .arg(lit(sql))
                    .arg(ativo)
                    .arg(novo)
                    .arg(lit(zpl203), lit(zpl300), lit(zpl600)));
    }

    // A request as the cycle makes it for the demo's product 1001 on line 1.
    static TEtiqueta pedido(double idLayout, const QString &porta)
    {
        TEtiqueta etq;
        etq.idLayoutImpressao = idLayout;
        etq.portaImpressora = porta;
        etq.qtdEtiquetas = 1;
        etq.numeroCaixa = QStringLiteral("00000123025");
        etq.codigoProduto = QStringLiteral("1001");
        etq.sequencialProduto = 1;
        etq.idLinhaProducao = 1;
        etq.pesoLiquido = 12.5;
        etq.qtdPC = 10;
        etq.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(0, 0));
        etq.dataValidade = QDateTime(QDate(2027, 2, 13), QTime(10, 30));
        return etq;
    }

    QString arquivo(const char *nome) const { return m_pasta.filePath(QString::fromUtf8(nome)); }
    static QByteArray conteudo(const QString &caminho)
    {
        QFile f(caminho);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static inline std::unique_ptr<AttachedDataBase> s_base;
    static inline std::unique_ptr<PrintQueues> s_filas;
    static inline std::unique_ptr<Fila> s_generico, s_rotulo, s_atual;

private:
    std::mutex m_mensagensLock;
    QStringList m_mensagens;
    QTemporaryDir m_pasta;
};
