#pragma once

#include "GeraNumeroCaixa.h"
#include "RecordSet.h"
#include "TGeraEtiquetaTesteira.h"
#include "Variant.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Query;

// What the box cycle needs from the station around it. The thread fills it when it is
// created, on the GUI thread; the cycle then runs on the reading thread and reaches the
// screen only through these.
struct ContextoCiclo
{
    Record linhaSelecionada; // current row of the screen's Q_Empresa when the thread was created
    Record processoAtual;    // first row of the screen's Q_Processo (empty when none)
    QString estacao;         // station name shown on the screen

    std::function<Record()> parametros; // screen's Q_Parametros as it stands
    std::function<Record(const Variant &codigoEmpresa)> reabreParametros; // re-opened for a company
    std::function<void(const QString &)> log;                             // Monitoragem
    std::function<void(const QString &)> respondeControlador; // "Torfresma" answer, sent at once
    std::function<void()> aguardandoEAtualizar; // queue Aguardando and ExecutaBotaoAtualizar
    // Label of a recorded box; false when it could not be printed (ERROR_9992).
    std::function<bool(const QString &numeroCaixa)> imprimeEtiquetaCaixa;
    // A recorded box presented again: its label, when it is still owed, printed now (the box
    // is in front of the printer again), waited for.
    std::function<void(double idLoteEntrada)> reimprimeEtiquetaDevida;
    // Error label (ImpressaoErro); its result is not looked at.
    std::function<bool(int quantidade, const QString &numero, double idioma)> impressaoErro;
    // The station ends on an unexpected failure: vErroThread and vReiniciaThread of the screen.
    std::function<void()> marcaFalhaThread;
    std::function<bool()> pararSolicitado; // the thread was asked to stop
    // With a port, a box's label request is stored with the box (EtiquetaDevida) and that
    // request is what imprimeEtiquetaCaixa prints: a label no printer took stays owed.
    std::optional<QString> portaEtiquetaDevida;
    int pausaReconexaoMs = 500; // between looks for a lost database
    // A box whose database went away is tried again this long before a controller waiting
    // for its answer gets "400"; a line that waits for no answer keeps its box until the
    // database is back.
    int prazoBancoMs = 10000;
    std::function<void()> aguardandoBanco; // the status line says the box waits for it
};

// The state and steps of one box, from its reading string to its rows. The reading
// thread runs the steps in cycle order; each step begins by returning when vERRO is set,
// except where a step's rule says otherwise. Field names are the station's own.
class CicloCaixa
{
public:
    explicit CicloCaixa(ContextoCiclo contexto);
    ~CicloCaixa();

    ContextoCiclo &contexto() { return m_ctx; }

    // --- per-box steps, in cycle order
    void ZeraVariaveisThread();
    void ValidaPreEtiqueta(); // with BuscaProduto
    void ValidaPesoPecas();
    // ValidaPreEtiqueta, ValidaPesoPecas and GravaCaixa. A database lost on the way does not
    // end the box: it starts again from its reading on the new connection (prazoBancoMs). A
    // box whose commit went out unconfirmed is then found recorded by its reading, and
    // answered as recorded. Throws what ends the box: any other failure, the deadline, a stop.
    void ValidaEGrava();
    // GravaSeparacaoLote and GravaProducao in one transaction: the box is recorded whole or
    // not at all (a rule error of the lot keeps the lot and pre-label it already wrote).
    void GravaCaixa();
    void GravaSeparacaoLote();
    void GravaProducao();    // box row, item completion, production row
    void FinalizaGravacao(); // after the commit: label, answer, refresh
    // Error row, error label, answer, refresh. The row of a box not recorded on a line that
    // waits for no answer waits for a lost database as its recording does (its equipment does
    // not present it again); a stop meanwhile throws the loss.
    void GravaErroProducao();
    // The box's row was written, now or by an earlier reading of it.
    bool caixaGravada() const { return m_loteEntradaGravado || m_leituraJaGravada; }
    // An exception escaped the cycle: the controller's "400" answer first, then the failure
    // row with the values of this moment, screen flags, refresh. A lost database connection
    // ends the box, not the station: its row waits for the database to be back, and the
    // result is true (go on with the next box). Never throws.
    bool RegistraFalhaInesperada(const std::exception &falha);
    // The line's links could not be set up when the thread was created: vERRO := the text,
    // and a row with a new id, the line and the text, nothing else.
    void RegistraFalhaInicio(const QString &erro, const Variant &idLinha);

    // --- labels: each through a label job, waited for. `portaImpressora` is the station's
    // PORTA_IMPRESSORA_1. The box label is false when its request could not be prepared
    // (vERRO is then ERROR_9992); the error label false on any failure.
    bool ImprimeEtiquetaCaixa(int quantidade, const QString &numeroCaixa,
                              const QString &portaImpressora);
    double EscolheLayoutEtiqueta();
    bool ImpressaoErro(int quantidade, const QString &numero, double idioma,
                       const QString &portaImpressora);

    // --- read step and screen-facing fields
    QString vEsteira;        // conveyor supplier of the line
    QString FRetorno;        // reading string of the box
    QString FStringAnterior; // previous reading ("Asuan")
    QString vERRO;           // error text of the box; empty while the box is good
    int vLinhaProducao = 0;
    int vImprimiEtiquetaErro = 0;
    int vLimite = 0; // weighing time-out, ms
    // The reading's grams come from the station's own scale (decimals of a gram allowed).
    bool pesoDaEstacao = false;
    bool pesagemAtiva = false;
    Variant utiliza_rendimento;
    int idioma = 0;

    // --- parsed reading
    QString FCodigoProduto, FNumeroCaixa, FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN,
        FSequencialProduto;
    double Peso_Gravar = 0;

    // --- box values (resolution, weights, recording)
    QString numero_op, Origem, Operacao, v_origem;
    double codigo_almoxarifado = 0;
    double vIdLoteEntrada = 0;
    Variant data_producao, data_Validade, data_abate, data_impressa;
    QDateTime p_data;
    bool producao = false, reprocessa = false, reimpressao = false, layout_padrao = true;
    double idioma_padrao = 0, vPesoPadraoReal = 0, vIdProcesso = 0, generica = 0;
    double parametro_lote = 0;
    QString numero_lote, operacao_lote, sexo;
    double peso_minimo = 0, peso_maximo = 0, peca_minima = 0, peca_maxima = 0;
    double tipo_movimento = 0;
    bool utilizaControlePC = false;
    double vEmpresaLinha = 0; // company of the pre-label's line

    // --- tare
    double p_tara = 0, peso_embalagem_externa = 0, tara_embalagem = 0, taraAgregada = 0,
           peso_embalagem_agregado = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0;
    int vUtilizaEmbalagemPlastica = 0;
    double pesopadraoMinimo = 0, pesopadraoMaximo = 0;

    QString numeroCaixaGerado;           // box number of the last recorded box
    EtiquetaEmAndamento v_gera_etiqueta; // the last label job

    // The server clock every date of the box derives from (DataServidor when unset).
    std::function<QDateTime()> relogio;

private:
    // --- the box label's request: filled (throws when it cannot be), and in the box's
    // transaction stored as owed until printed (portaEtiquetaDevida set)
    void PreencheEtiquetaCaixa(int quantidade, const QString &numeroCaixa,
                               const QString &portaImpressora, TEtiqueta &etq);
    void RegistraEtiquetaDevida();
    // The order item's reprocessing layout applies to the box (a reprocess with the company's
    // INFORMAR_LAYOUT_REPROCESSO set).
    bool LayoutDeReprocesso();

    // --- resolution
    void BuscaProduto(const QString &codigo);
    void BuscaOrdemProducao(const QString &codigo);
    void BuscaOrdemPrioridade();
    void CalculaDatas();
    void CalculaValidade();
    void CalculaControlePecas();
    // --- weights
    void CalculaTara();
    void DerivaLimites();
    // --- recording
    void VerificaQuantidadeProduzida();
    double InsereProducaoAutomatica(const QString &mensagem, const Variant &idLinha,
                                    const Variant &idTabelaPcp, const Variant &idLoteEntrada);
    double InsereLinhaDeErro();

    void log(const QString &texto) const;
    // What a long wait of the cycle calls now and then: the stop request looked at, which
    // is the reading thread's sign of life for the watchdog (the wait goes on regardless).
    std::function<void()> sinalDeVida() const;
    bool esperaReconexao() const; // a pause; true when the thread was asked to stop
    QDateTime agora() const;
    bool inicioDoDiaPendente(const QDateTime &momento); // before the company's start of day
    QDateTime diaDeProducao(const QDateTime &momento);
    Record parametrosAtuais();
    Variant preEtiquetaDoErro() const;
    Variant loteEntradaDaLinha() const;
    int quantidadePecas() const;

    ContextoCiclo m_ctx;
    struct Consultas; // the thread's own copies of the cycle's queries
    std::unique_ptr<Consultas> m_q;

    QDateTime m_momento;        // the server's clock when the box's pre-label was read
    Record m_preEtiqueta;       // the box's pre-label as read first (Q_BuscaPreEtiqueta)
    Record m_linha;             // Q_LinhaProducao of the pre-label's line
    Record m_ordem;             // first row of Q_OrdemProducao: the box's order and item
    Record m_detalhes;          // Q_DetalhesProduto; empty when it found no row
    Record m_parametros;        // the company's Q_Parametros as the last box read them
    Variant m_qtdPecasTara = 0; // piece count bound to Q_Tara (kept from an earlier box)
    double m_deducaoPlastica = 0;
    double m_pesoBruto = 0;
    Variant m_especie; // species of the company's production movement
    bool m_especieLida = false;
    QString m_usuario;                                       // the session's login
    NumeracaoCaixa m_numeracao{QStringLiteral("Data_Base")}; // box numbers of the lines
    bool m_loteEntradaGravado = false;         // the box row of vIdLoteEntrada was written
    bool m_leituraJaGravada = false;           // the reading of a box recorded before, sent again
    double m_loteReenviado = 0;                // that box's row
    std::optional<TEtiqueta> m_etiquetaDevida; // the request stored with the box being recorded
};
