#pragma once

#include "ErrorCodeReport.h"
#include "MainTableModel.h"
#include "MessageBoxes.h"
#include "MonitorLog.h"
#include "Query.h"
#include "ReceptionSlots.h"
#include "RecordSet.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;
class ReadingThread;

// The automated production station: the operator picks a line and a production date,
// starts and stops the station, and follows the reading thread's status and the day's
// rows of the line, coloured by error.
class TF_ProducaoAutomatizada : public QDialog
{
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget *parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // Makes the line with this id the selected one, as picking it in the selector does.
    // False when the user may not run that line, or while the station runs.
    Q_INVOKABLE bool selecionaLinha(int idLinha);

    Q_INVOKABLE void btnInicioClick();
    // An unattended station (the host's --start) restarts a reading thread that ended on a
    // failure, after the configured pause, instead of staying stopped; its warnings go to
    // the monitor log and standard error instead of waiting in a message box.
    Q_INVOKABLE void setReiniciaAutomaticamente(bool reinicia);
    // The process is ending (a signal, the host's time limit): the station stops as at the
    // stop button, nothing starts again, and on return every reading thread has run its
    // end steps (the line told, the box in hand answered, the links closed).
    Q_INVOKABLE void encerraEstacao();
    // The host's watchdog: milliseconds since the running reading thread last showed progress
    // (it stamps in its cycle and in every wait, which polls its stop request); -1 while no
    // reading thread runs.
    Q_INVOKABLE qint64 idadeSinalLeitura() const;
    void marcaSinalLeitura(); // any thread: the reading thread makes progress
    void limpaSinalLeitura(); // any thread: the reading thread has ended
    void btnatualizarClick();
    // From any thread, after a box: the grid takes the rows newer than the newest shown,
    // at most a few times a second however fast boxes come.
    void agendaAtualizacao();
    // Shows the error-code report in the preview window.
    void btnTabelaErrosClick();
    void btnEtiquetasDevidasClick(); // the labels the station owes, for the operator
    // Loads the company logo into the report, before every printing of it.
    void ppRListErrorBeforePrint();
    const ErrorCodeReport &relatorioErros() const { return ppRListError; }
    void AtualizaBotaoInicio();
    void ControlaProcesso(bool iniciar);

    // Log line of the station; callable from any thread. The memo shows the lines in the
    // order they were issued, while "Monitorar" is checked and the memo is on screen; the
    // lines issued meanwhile wait for that, the newest monitorBufferLines of them.
    void Monitoragem(const QString &mensagem);
    static QString linhaMonitoragem(const QString &mensagem); // the line as the log shows it
    void LimpaMonitoragem(); // from any thread, in order with Monitoragem
    // the lines kept while nobody looks at the memo: some 200 boxes
    static constexpr int monitorBufferLines = 5000;
    // A warning nobody has to answer (equipment missing, a start-up message of a station
    // with no operator): the monitor log, and standard error of an unattended station.
    void Avisa(const QString &mensagem); // any thread

    // Link handlers: each replaces its reception slot.
    void DataPacketLeitorPacket(const QString &packet);
    void DataPacketBalancaPacket(const QString &packet);
    void ssClientBalancaRead(const QByteArray &data);
    void ssClientAutomatizacaoRead(const QByteArray &data);
    // A complete controller reading, as received; from the link's network thread.
    void ssServerAutomatizacaoClientRead(const QString &leitura);

    // How the start button makes the next reading thread (none until one is set).
    using ReadingThreadFactory = std::function<ReadingThread *(TF_ProducaoAutomatizada &)>;
    void setReadingThreadFactory(ReadingThreadFactory factory);
    static ReadingThreadFactory fabricaPadrao(); // TThreadLeitura; the screen's own choice
    ReadingThread *threadAtual() const;

    // What the reading thread reads from the screen. Unless marked, GUI thread only: a
    // thread takes its copies when it is created (the line and date cannot change while
    // the station runs).
    ReceptionSlots &receptionSlots() { return m_slots; }       // any thread
    QLineEdit *edtprogresso() const { return m_edtprogresso; } // FEdit
    Record linhaSelecionada() const;                           // current row of Q_Empresa
    Record processoAtual() const;                              // current row of Q_Processo
    const RecordSet &validaTodasLinhasAplipack() const { return m_validaTodasLinhasAplipack; }
    Record parametros() const;                               // Q_Parametros; any thread
    Record ReabreQ_Parametros(const Variant &codigoEmpresa); // any thread
    Record parametrosProducao() const;                       // Q_ParametrosProducao
    QString estacao() const;                                 // the station name shown
    QDate dataProducao() const;
    bool reiniciaThreadMarcado() const; // cbReiniciaThread

    // Interval of the periodic restart while the station runs (25 minutes).
    void setIntervaloReinicio(int ms);
    int intervaloReinicio() const { return m_intervaloReinicio; }

    std::atomic<bool> vErroThread{false};
    std::atomic<bool> vReiniciaThread{false};
    int codControleConexao = 0;

    // State as the operator sees it.
    QString statusText() const;
    QColor statusColour() const;
    QString startCaption() const;
    QColor panelColour() const;
    bool panelEnabled() const;
    bool lineSelectorEnabled() const;
    bool dateEnabled() const;
    bool isClosable() const { return !m_emExecucao; }
    // The monitor log: the memo's lines, then those waiting for someone to look at it.
    QStringList monitorLines() const;
    MainTableModel &gridModel() { return m_mainTable; }
    // What the checks of a box put in its row: the grid's message column is wide enough for
    // them on a 1366-pixel display. The messages of a line's or an order's set-up are longer
    // and rarer: whole on a wide display, in the cell's tooltip on any.
    static QStringList mensagensDaCaixa();
    QTableView *grid() const { return m_cxGrid1; }

signals:
    // The grid has been (re)loaded from MainTable.
    void rowsLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    QWidget *buildTopPanel();
    QWidget *buildLegend();
    void FormShow();
    bool FormKeyDown(int key);
    void Q_EmpresaAfterScroll();
    void cxDateEdit1PropertiesEditValueChanged();
    void edtprogressoChange();
    void TimerThreadTimer();
    void ExecutarDepoisThread(ReadingThread *ended);
    void abreQ_Empresa();
    void abreQ_Processo();
    void abreQ_ValidaTodasLinhasAplipack();
    void abreQ_ParametrosProducao();
    void setPanelColour(const QColor &colour);
    bool dataPreenchida() const;
    int idLinhaAtual() const;
    void waitForThreads();
    void waitForEndedThreads();
    void agendaCarga();
    // MainTable's page of the day (at most MainTableModel::linhasPorPagina rows); `chave`
    // names the id parameter the statement takes, if any.
    RecordSet leMainTable(const QString &sql, const char *chave = nullptr, qlonglong id = 0);
    std::optional<RecordSet> leLinhasAntigas(qlonglong ateId);
    void atualizaNovasLinhas();
    void descartaLinhasNaoVistas();
    void reiniciaAposFalha();
    void atualizaMonitorVisivel();
    void ajustaColunas();
    void mostraMonitoragem();

    QComboBox *m_DBLookupComboBox1 = nullptr;
    QDateEdit *m_cxDateEdit1 = nullptr;
    QLineEdit *m_edtestacao = nullptr;
    QFrame *m_pnInicio = nullptr;
    QPushButton *m_btnInicio = nullptr;
    QLineEdit *m_edtprogresso = nullptr;
    QToolButton *m_btnatualizar = nullptr;
    QToolButton *m_btnTabelaErros = nullptr;
    QToolButton *m_btnEtiquetasDevidas = nullptr;
    QTableView *m_cxGrid1 = nullptr;
    QCheckBox *m_cbReiniciaThread = nullptr;
    QCheckBox *m_cbMonitorar = nullptr;
    QWidget *m_pnlLog = nullptr;
    QPlainTextEdit *m_mmMonitorar = nullptr;
    MonitorLog m_monitor; // Monitoragem's lines on their way to m_mmMonitorar
    QTimer m_TimerThread;
    QTimer m_timerAtualizacao; // coalesces the refreshes after boxes
    QTimer m_timerCarga;       // the grid's load after a change of line or date
    std::atomic<bool> m_atualizacaoPendente{false};
    std::atomic<qint64> m_sinalLeitura{0}; // steady-clock ms of the last stamp; 0: no thread
    int m_pausaReinicio;

    MainTableModel m_mainTable;
    Query Q_ListError;
    ErrorCodeReport ppRListError;
    RecordSet m_empresas;  // Q_Empresa
    int m_linhaAtual = -1; // its current row
    RecordSet m_processos; // Q_Processo; the first row is the current one
    RecordSet m_validaTodasLinhasAplipack;
    RecordSet m_parametrosProducao;
    mutable std::mutex m_parametrosLock;
    Record m_parametros;

    ReceptionSlots m_slots;
    ReadingThreadFactory m_criaThread;
    QPointer<ReadingThread> m_threadAtual;
    QList<QPointer<ReadingThread>> m_threads; // every thread not yet seen to its end
    QColor m_panelColour;
    bool m_formShown = false;
    bool m_carregando = false; // FormShow fills the fields: one grid load at its end
    bool m_emExecucao = false; // the window may not be closed
    bool m_iniciando = false;  // a start waits for the previous thread's end
    bool m_encerrada = false;  // encerraEstacao: no start any more
    std::optional<MessageBoxPresenter> m_presenterComOperador; // while unattended
    int m_intervaloReinicio;
    int m_larguraMensagem = 0;  // the widest message of a box's checks
    int m_larguraDescricao = 0; // the description's usual width
    int m_descricaoMinima = 0;
};
