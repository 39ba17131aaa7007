#include "TF_ProducaoAutomatizada.h"

#include "ErrosProducao.h"
#include "EventLog.h"
#include "MensagemEtiqueta.h"
#include "Query.h"
#include "ReadingThread.h"
#include "StationConfig.h"
#include "StationMetrics.h"
#include "StationSql.h"
#include "TF_EtiquetasDevidas.h"
#include "TF_Preview.h"
#include "TThreadLeitura.h"
#include "U_KORVA.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const QString Iniciar = QStringLiteral("Iniciar");
const QString Parar = QStringLiteral("Parar");
const QString Parado = QStringLiteral("Parado");
const QString ReinicioPeriodico = QStringLiteral("Reinício periódico do processo");

const QColor corPodeIniciar(0, 128, 0);
const QColor corEmExecucao(204, 0, 0);
const QColor corIndisponivel(160, 160, 164);

constexpr int intervaloAtualizacao = 250; // at most four grid refreshes a second
constexpr int codControleConexaoInicial = 10;

QFont tahoma(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QLabel *label(const QString &text, int pixelSize, bool bold, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(tahoma(pixelSize, bold));
    return l;
}

// Line, date and station stay readable while the running station locks them.
void keepReadableWhenDisabled(QWidget *widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(64, 64, 64));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(64, 64, 64));
    widget->setPalette(p);
}

QFrame *swatch(const char *name, const QColor &colour, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFixedSize(12, 12);
    f->setFrameShape(QFrame::Box);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, colour);
    f->setPalette(p);
    return f;
}

// Serves the GUI thread's events until the thread has finished. Polled as well as
// signalled: the finished signal may go out just before the look at the thread.
void esperaFim(ReadingThread *thread)
{
    QPointer<ReadingThread> guard(thread); // it deletes itself once finished
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!guard || guard->isFinished())
            loop.quit();
    });
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    poll.start(10);
    if (!thread->isFinished())
        loop.exec();
}

QString linhaDoMonitor(qint64 msecsSinceEpoch, const QString &mensagem)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch)
               .toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")) +
           QStringLiteral(": ") + mensagem;
}

// The lines as the memo takes them: one text, laid out once.
QString textoMonitoragem(const std::deque<MonitorLog::Line> &linhas)
{
    QString texto;
    for (const MonitorLog::Line &linha : linhas) {
        if (!texto.isEmpty())
            texto += QLatin1Char('\n');
        texto += linhaDoMonitor(linha.msecsSinceEpoch, linha.text);
    }
    return texto;
}

} // namespace

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget *parent)
    : QDialog(parent), m_monitor(monitorBufferLines, [this] {
          QMetaObject::invokeMethod(
              this, [this] { mostraMonitoragem(); }, Qt::QueuedConnection);
      })
{
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    // system menu and maximise; no minimise
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Produção Automática"));
    setFont(tahoma(11));
    buildUi();
    Q_ListError.setSql(QString::fromUtf8(Sql::Q_ListError));
    ppRListError.beforePrint = [this] { ppRListErrorBeforePrint(); };

    m_intervaloReinicio = StationConfig::current().restartIntervalMs;
    m_pausaReinicio = StationConfig::current().restartPauseMs;
    m_timerAtualizacao.setSingleShot(true);
    m_timerAtualizacao.setInterval(intervaloAtualizacao);
    connect(&m_timerAtualizacao, &QTimer::timeout, this,
            &TF_ProducaoAutomatizada::atualizaNovasLinhas);
    m_timerCarga.setSingleShot(true);
    m_timerCarga.setInterval(0);
    connect(&m_timerCarga, &QTimer::timeout, this, [this] {
        try {
            btnatualizarClick();
        } catch (const std::exception &e) {
            // no operator may be there to answer; the refresh button reads again
            Monitoragem(QStringLiteral("Falha ao carregar a lista: ") +
                        QString::fromUtf8(e.what()));
            EventLog::error(QStringLiteral("Falha ao carregar a lista: ") +
                            QString::fromUtf8(e.what()));
        }
    });
    m_mainTable.setLeituraAntigas([this](qlonglong ateId) { return leLinhasAntigas(ateId); });
    m_criaThread = fabricaPadrao();
    m_TimerThread.setObjectName(QStringLiteral("TimerThread"));
    m_TimerThread.setInterval(m_intervaloReinicio);
    connect(&m_TimerThread, &QTimer::timeout, this, &TF_ProducaoAutomatizada::TimerThreadTimer);

    // the screen sees keys first, whichever of its widgets has the focus
    qApp->installEventFilter(this);
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada()
{
    qApp->removeEventFilter(this);
    // the wait below serves events: a restart due meanwhile must not start a thread now
    m_encerrada = true;
    waitForThreads();
    MensagemEtiqueta::defineRegistro({});
    if (m_presenterComOperador)
        setMessageBoxPresenter(*m_presenterComOperador);
}

// --- layout ------------------------------------------------------------------------

void TF_ProducaoAutomatizada::buildUi()
{
    // As large as the display: the maximised window a window manager makes of it, and the
    // window as it opens where none does.
    const QScreen *tela = screen();
    resize(tela ? tela->availableGeometry().size() : QSize(1366, 768));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTopPanel());

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 4, 0, 4);
    middle->setSpacing(0);
    middle->addSpacing(23);

    m_cxGrid1 = new QTableView(this);
    m_cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    m_cxGrid1->setModel(&m_mainTable);
    m_cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cxGrid1->setWordWrap(false);
    m_cxGrid1->setTextElideMode(Qt::ElideRight);
    m_cxGrid1->verticalHeader()->hide();
    m_cxGrid1->setFont(tahoma(12));
    m_cxGrid1->verticalHeader()->setDefaultSectionSize(m_cxGrid1->fontMetrics().height() + 8);
    m_cxGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *header = m_cxGrid1->horizontalHeader();
    header->setFont(tahoma(12, true));
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    {
        // fixed columns as wide as their caption or usual content; the message takes the rest
        const QFontMetrics cells(m_cxGrid1->font());
        const QFontMetrics captions(header->font());
        const char *usual[MainTableModel::Mensagem] = {"00/00/0000 00:00:00",
                                                       "0000000000",
                                                       "000000000",
                                                       "CONTRA FILÉ BOVINO RES",
                                                       "0.000,000",
                                                       "0,000",
                                                       "0.000,000",
                                                       "000",
                                                       "000000",
                                                       "00000000000"};
        for (int c = 0; c < MainTableModel::Mensagem; ++c) {
            const int content = cells.horizontalAdvance(QString::fromUtf8(usual[c]));
            const int caption =
                captions.horizontalAdvance(m_mainTable.headerData(c, Qt::Horizontal).toString());
            header->resizeSection(c, std::max(content, caption) + 14);
        }
        m_larguraDescricao = header->sectionSize(MainTableModel::Descricao);
        m_descricaoMinima =
            captions.horizontalAdvance(
                m_mainTable.headerData(MainTableModel::Descricao, Qt::Horizontal).toString()) +
            14;
        int mensagem = 0;
        for (const QString &texto : mensagensDaCaixa())
            mensagem = std::max(mensagem, cells.horizontalAdvance(texto));
        m_larguraMensagem = mensagem + 14;
    }
    m_cxGrid1->viewport()->installEventFilter(this);
    middle->addWidget(m_cxGrid1, 1);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(2, 0, 2, 0);
    buttons->setSpacing(4);
    const auto sideButton = [this](const char *name, const QString &hint,
                                   QStyle::StandardPixmap icon,
                                   void (TF_ProducaoAutomatizada::*click)()) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(22, 22));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, click);
        return b;
    };
    m_btnatualizar =
        sideButton("btnatualizar", QStringLiteral("Atualiza Informações"), QStyle::SP_BrowserReload,
                   &TF_ProducaoAutomatizada::btnatualizarClick);
    m_btnTabelaErros = sideButton("btnTabelaErros", QStringLiteral("Tabela de Erros PLC/ERP"),
                                  QStyle::SP_FileDialogDetailedView,
                                  &TF_ProducaoAutomatizada::btnTabelaErrosClick);
    m_btnEtiquetasDevidas = sideButton("btnEtiquetasDevidas", QStringLiteral("Etiquetas Devidas"),
                                       QStyle::SP_MessageBoxWarning,
                                       &TF_ProducaoAutomatizada::btnEtiquetasDevidasClick);
    buttons->addWidget(m_btnatualizar);
    buttons->addWidget(m_btnTabelaErros);
    buttons->addWidget(m_btnEtiquetasDevidas);
    buttons->addStretch(1);
    middle->addLayout(buttons);
    root->addLayout(middle, 1);

    root->addWidget(buildLegend());

    m_pnlLog = new QWidget(this);
    m_pnlLog->setObjectName(QStringLiteral("pnlLog"));
    m_pnlLog->setFixedHeight(83);
    auto *logLayout = new QHBoxLayout(m_pnlLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    m_mmMonitorar = new QPlainTextEdit(m_pnlLog);
    m_mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    m_mmMonitorar->setReadOnly(true);
    // a bound on what a long day of monitoring may hold
    m_mmMonitorar->setMaximumBlockCount(20000);
    m_mmMonitorar->hide();
    logLayout->addWidget(m_mmMonitorar);
    m_pnlLog->hide();
    root->addWidget(m_pnlLog);

    m_cbReiniciaThread = new QCheckBox(QStringLiteral("Reiniciar Processo Automaticamente"), this);
    m_cbReiniciaThread->setObjectName(QStringLiteral("cbReiniciaThread"));
    m_cbReiniciaThread->hide();
    m_cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), this);
    m_cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    m_cbMonitorar->hide();
    connect(m_cbMonitorar, &QCheckBox::toggled, this,
            &TF_ProducaoAutomatizada::atualizaMonitorVisivel);
}

QWidget *TF_ProducaoAutomatizada::buildTopPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnTopo"));
    panel->setFixedHeight(114);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(23, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    grid->addWidget(label(QStringLiteral("Linha de Produção"), 13, false, panel), 0, 0);
    grid->addWidget(label(QStringLiteral("Data de Produção"), 13, false, panel), 0, 1);
    grid->addWidget(label(QStringLiteral("Estação de Trabalho"), 13, false, panel), 0, 2);

    m_DBLookupComboBox1 = new QComboBox(panel);
    m_DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    m_DBLookupComboBox1->setFont(tahoma(20));
    m_DBLookupComboBox1->setFixedSize(299, 32);
    connect(m_DBLookupComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        m_linhaAtual = index;
        Q_EmpresaAfterScroll();
    });
    grid->addWidget(m_DBLookupComboBox1, 1, 0);

    m_cxDateEdit1 = new QDateEdit(panel);
    m_cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    m_cxDateEdit1->setFont(tahoma(20));
    m_cxDateEdit1->setFixedSize(151, 32);
    m_cxDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_cxDateEdit1->setCalendarPopup(true);
    // the minimum stands for "no date": it shows blank
    m_cxDateEdit1->setMinimumDate(QDate(1900, 1, 1));
    m_cxDateEdit1->setSpecialValueText(QStringLiteral(" "));
    m_cxDateEdit1->setDate(m_cxDateEdit1->minimumDate());
    connect(m_cxDateEdit1, &QDateEdit::dateChanged, this,
            &TF_ProducaoAutomatizada::cxDateEdit1PropertiesEditValueChanged);
    grid->addWidget(m_cxDateEdit1, 1, 1);

    m_edtestacao = new QLineEdit(panel);
    m_edtestacao->setObjectName(QStringLiteral("edtestacao"));
    m_edtestacao->setFont(tahoma(20));
    m_edtestacao->setFixedSize(238, 32);
    m_edtestacao->setEnabled(false);
    for (QWidget *field :
         {static_cast<QWidget *>(m_DBLookupComboBox1), static_cast<QWidget *>(m_cxDateEdit1),
          static_cast<QWidget *>(m_edtestacao)})
        keepReadableWhenDisabled(field);
    grid->addWidget(m_edtestacao, 1, 2);

    grid->setColumnStretch(3, 1);

    m_pnInicio = new QFrame(panel);
    m_pnInicio->setObjectName(QStringLiteral("pnInicio"));
    m_pnInicio->setFixedSize(114, 32);
    m_pnInicio->setAutoFillBackground(true);
    auto *startLayout = new QHBoxLayout(m_pnInicio);
    startLayout->setContentsMargins(0, 0, 0, 0);
    m_btnInicio = new QPushButton(Iniciar, m_pnInicio);
    m_btnInicio->setObjectName(QStringLiteral("btnInicio"));
    m_btnInicio->setFlat(true);
    m_btnInicio->setFocusPolicy(Qt::NoFocus);
    m_btnInicio->setFont(tahoma(20, true));
    m_btnInicio->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; background: transparent; }"
                       "QPushButton:disabled { color: rgb(235, 235, 235); }"
                       "QPushButton:pressed { background: rgba(0, 0, 0, 40); }"));
    m_btnInicio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_btnInicio, &QPushButton::clicked, this, &TF_ProducaoAutomatizada::btnInicioClick);
    startLayout->addWidget(m_btnInicio);
    setPanelColour(corIndisponivel);
    m_pnInicio->setEnabled(false);
    grid->addWidget(m_pnInicio, 1, 4, Qt::AlignRight);

    m_edtprogresso = new QLineEdit(panel);
    m_edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    m_edtprogresso->setReadOnly(true);
    m_edtprogresso->setFocusPolicy(Qt::NoFocus);
    m_edtprogresso->setFont(tahoma(32));
    m_edtprogresso->setFixedHeight(47);
    connect(m_edtprogresso, &QLineEdit::textChanged, this,
            &TF_ProducaoAutomatizada::edtprogressoChange);
    grid->addWidget(m_edtprogresso, 2, 0, 1, 5);
    return panel;
}

QWidget *TF_ProducaoAutomatizada::buildLegend()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnLegenda"));
    bar->setFixedHeight(21);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(23, 0, 8, 0);
    row->setSpacing(6);
    row->addWidget(label(QStringLiteral("Legendas:"), 11, true, bar));
    row->addSpacing(6);
    row->addWidget(swatch("pnERROR_9999", QColor(255, 117, 117), bar));
    row->addWidget(label(QStringLiteral("Erros gerais"), 11, false, bar));
    row->addSpacing(12);
    row->addWidget(swatch("pnERROR_0005", QColor(255, 255, 128), bar));
    row->addWidget(label(QStringLiteral("Caixa já utilizada"), 11, false, bar));
    row->addSpacing(24);
    row->addWidget(label(QStringLiteral("F10"), 11, true, bar));
    row->addWidget(label(QStringLiteral("- Parar Automação Asuan"), 11, false, bar));
    row->addStretch(1);
    return bar;
}

void TF_ProducaoAutomatizada::ajustaColunas()
{
    // The message column reads whole what a box's checks say; the product's description
    // gives way to it on a narrow display, down to its caption, and takes no more than its
    // usual width on a wide one, where the message takes the rest.
    QHeaderView *header = m_cxGrid1->horizontalHeader();
    int outras = 0;
    for (int c = 0; c < MainTableModel::Mensagem; ++c) {
        if (c != MainTableModel::Descricao)
            outras += header->sectionSize(c);
    }
    const int livre = m_cxGrid1->viewport()->width() - outras - m_larguraMensagem;
    header->resizeSection(
        MainTableModel::Descricao,
        std::clamp(livre, std::min(m_descricaoMinima, m_larguraDescricao), m_larguraDescricao));
}

QStringList TF_ProducaoAutomatizada::mensagensDaCaixa()
{
    using namespace ErrosProducao;
    return {ERROR_0001, ERROR_0002, ERROR_0004, ERROR_0005, ERROR_0006, ERROR_0008, ERROR_0009,
            ERROR_0010, ERROR_0011, ERROR_0012, ERROR_0016, ERROR_0018, ERROR_0020, ERROR_0023};
}

// --- showing ------------------------------------------------------------------------

void TF_ProducaoAutomatizada::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_formShown) {
        m_formShown = true;
        FormShow();
    }
}

void TF_ProducaoAutomatizada::FormShow()
{
    m_carregando = true;
    setWindowState(windowState() | Qt::WindowMaximized);
    m_cbMonitorar->setChecked(true);

    abreQ_Empresa();
    abreQ_ValidaTodasLinhasAplipack();

    const Record linha = linhaSelecionada();
    setWindowTitle(linha.value(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString() ==
                           QLatin1String("Asuan")
                       ? QStringLiteral("Produção Automática - Asuan")
                       : QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
    AtualizaBotaoInicio();

    m_cxDateEdit1->setDate(DataServidor().date());
    m_edtestacao->setText(TerminalAtual());

    const Variant codigoEmpresa = linha.value(QStringLiteral("CODIGO_EMPRESA"));
    ReabreQ_Parametros(codigoEmpresa);
    abreQ_ParametrosProducao();

    m_edtprogresso->setText(QStringLiteral("Aguardando iniciar o processo..."));
    m_TimerThread.stop();
    m_TimerThread.setInterval(m_intervaloReinicio);
    codControleConexao = codControleConexaoInicial;
    m_carregando = false;

    // the fields are all set now (the date and station after the first look)
    AtualizaBotaoInicio();
    agendaCarga();
}

void TF_ProducaoAutomatizada::abreQ_Empresa()
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_Empresa));
    q.open();
    m_empresas = RecordSet::read(q);

    // the selector shows nothing until the operator picks a line; the list's current
    // row is its first one meanwhile
    const QSignalBlocker blocker(m_DBLookupComboBox1);
    m_DBLookupComboBox1->clear();
    for (int row = 0; row < m_empresas.size(); ++row)
        m_DBLookupComboBox1->addItem(m_empresas.value(row, QStringLiteral("DESCRICAO")).toString());
    m_DBLookupComboBox1->setCurrentIndex(-1);
    m_linhaAtual = m_empresas.isEmpty() ? -1 : 0;
    Q_EmpresaAfterScroll();
}

void TF_ProducaoAutomatizada::abreQ_Processo()
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_Processo));
    q.bind(QStringLiteral("id_linha_producao"), idLinhaAtual(), ParamType::Integer);
    q.open();
    m_processos = RecordSet::read(q);
}

void TF_ProducaoAutomatizada::abreQ_ValidaTodasLinhasAplipack()
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_ValidaTodasLinhasAplipack));
    q.open();
    m_validaTodasLinhasAplipack = RecordSet::read(q);
}

Record TF_ProducaoAutomatizada::ReabreQ_Parametros(const Variant &codigoEmpresa)
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_Parametros));
    q.bind(QStringLiteral("codigo_empresa"), codigoEmpresa, ParamType::Integer);
    q.open();
    const Record parametros = RecordSet::read(q).record(0);
    std::scoped_lock lock(m_parametrosLock);
    m_parametros = parametros;
    return parametros;
}

void TF_ProducaoAutomatizada::abreQ_ParametrosProducao()
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_ParametrosProducao));
    q.bind(QStringLiteral("NOME_ESTACAO"), m_edtestacao->text(), ParamType::String);
    q.bind(QStringLiteral("codigo_empresa"),
           linhaSelecionada().value(QStringLiteral("CODIGO_EMPRESA")), ParamType::Integer);
    q.open();
    m_parametrosProducao = RecordSet::read(q);
}

// --- line, date, start button --------------------------------------------------------

bool TF_ProducaoAutomatizada::selecionaLinha(int idLinha)
{
    if (m_emExecucao)
        return false;
    for (int row = 0; row < m_empresas.size(); ++row) {
        if (m_empresas.value(row, QStringLiteral("ID_LINHA_PRODUCAO")).toLongLong() == idLinha) {
            m_DBLookupComboBox1->setCurrentIndex(row);
            return true;
        }
    }
    return false;
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll()
{
    AtualizaBotaoInicio();
    abreQ_Processo();
    if (!m_carregando && m_formShown)
        agendaCarga(); // the list follows the line shown
}

void TF_ProducaoAutomatizada::cxDateEdit1PropertiesEditValueChanged()
{
    AtualizaBotaoInicio();
    if (!m_carregando && m_formShown && dataPreenchida())
        agendaCarga(); // the list follows the date shown
}

bool TF_ProducaoAutomatizada::dataPreenchida() const
{
    return m_cxDateEdit1->date() != m_cxDateEdit1->minimumDate();
}

void TF_ProducaoAutomatizada::AtualizaBotaoInicio()
{
    if (!m_edtestacao->text().isEmpty() && !m_DBLookupComboBox1->currentText().isEmpty() &&
        dataPreenchida()) {
        if (m_btnInicio->text() == Parar) {
            setPanelColour(corEmExecucao);
        } else {
            setPanelColour(corPodeIniciar);
            m_pnInicio->setEnabled(true);
        }
    } else {
        setPanelColour(corIndisponivel);
        m_pnInicio->setEnabled(false);
    }
}

void TF_ProducaoAutomatizada::setPanelColour(const QColor &colour)
{
    m_panelColour = colour;
    QPalette p = m_pnInicio->palette();
    p.setColor(QPalette::Window, colour);
    m_pnInicio->setPalette(p);
}

void TF_ProducaoAutomatizada::btnInicioClick()
{
    if (m_iniciando || m_encerrada)
        return; // a start is already waiting for the previous thread, or the process ends
    if (m_btnInicio->text() != Iniciar) {
        vReiniciaThread = false;
        ControlaProcesso(false);
        return;
    }
    // The new thread opens the line's links: the previous one must have closed them.
    waitForEndedThreads();
    // Its set-up may serve events (a link's connection check), and with them a restart that
    // was due: one start at a time, or two threads would drive one line.
    m_iniciando = true;
    const QScopeGuard inicioFeito([this] { m_iniciando = false; });
    ReadingThread *thread = nullptr;
    try {
        thread = m_criaThread ? m_criaThread(*this) : nullptr;
    } catch (const InicioAbortado &) {
        // the operator has been told; the station stays stopped. Unattended, the start is
        // tried again: the station's rows may be put right meanwhile.
        if (m_cbReiniciaThread->isChecked()) {
            vReiniciaThread = true;
            QTimer::singleShot(m_pausaReinicio, this, &TF_ProducaoAutomatizada::reiniciaAposFalha);
        }
        return;
    }
    if (thread) {
        m_threads.append(thread);
        connect(thread, &QThread::finished, this, [this, thread] { ExecutarDepoisThread(thread); });
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
    m_threadAtual = thread;
    try {
        ControlaProcesso(true);
    } catch (...) {
        // A thread never started would never end, and the next start would wait for it: it
        // goes now, with the links it opened, and the station is stopped.
        if (thread && !thread->isRunning() && !thread->isFinished()) {
            m_threads.removeAll(thread);
            m_threadAtual = nullptr;
            delete thread;
        }
        ControlaProcesso(false);
        throw;
    }
}

void TF_ProducaoAutomatizada::ControlaProcesso(bool iniciar)
{
    if (iniciar) {
        m_emExecucao = true; // no closing while the station runs
        vErroThread = false;
        vReiniciaThread = m_cbReiniciaThread->isChecked();

        m_edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
        m_btnInicio->setText(Parar);
        setPanelColour(corEmExecucao);
        m_TimerThread.start(m_intervaloReinicio);

        if (ReadingThread *thread = m_threadAtual) {
            thread->ZeraVariaveisThread();
            const Variant rendimento = BuscaConfiguracao(QStringLiteral("utiliza_rendimento"));
            thread->setUtilizaRendimento(rendimento.isNull() ? Variant(0) : rendimento);
            thread->setIdioma(0);
            if (!thread->isRunning() && !thread->isFinished())
                thread->start();
        }

        m_DBLookupComboBox1->setEnabled(false);
        m_cxDateEdit1->setEnabled(false);
        return;
    }

    m_emExecucao = false;
    m_edtprogresso->setText(Parado);
    m_btnInicio->setText(Iniciar);
    setPanelColour(corPodeIniciar);
    m_TimerThread.stop();

    if (ReadingThread *thread = m_threadAtual) {
        thread->ParaEsteira();
        if (!thread->isInterruptionRequested()) {
            // asked first: a read step whose links are closed returns at once, and the thread
            // must then end rather than ask it again and again
            thread->requestInterruption();
            thread->DesconectarThread();
        }
        Monitoragem(QStringLiteral("Finalizando Processo"));
    }

    m_DBLookupComboBox1->setEnabled(true);
    m_cxDateEdit1->setEnabled(true);
}

void TF_ProducaoAutomatizada::TimerThreadTimer()
{
    // A box waiting for its database (a failover) would be answered "400" by the stop: the
    // restart waits for that box, looking again shortly.
    if (m_threadAtual && m_threadAtual->caixaAguardaBanco()) {
        m_TimerThread.start(std::min(m_intervaloReinicio, 250));
        return;
    }
    // In the process's output too: on a station nobody watches, that is all that tells of it.
    Monitoragem(ReinicioPeriodico);
    EventLog::info(ReinicioPeriodico);
    StationMetrics::readingThreadRestart();
    btnInicioClick(); // stops
    if (!m_cbReiniciaThread->isChecked()) {
        btnInicioClick(); // starts with a new thread
        return;
    }
    // Unattended, a start that fails (the database restarting) is tried again after the
    // pause, as after a failed thread: nobody is there to press "Iniciar".
    vReiniciaThread = true;
    reiniciaAposFalha();
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(ReadingThread *ended)
{
    m_threads.removeAll(ended);
    // After a restart the status field belongs to the next thread already.
    if (!m_threadAtual || m_threadAtual == ended)
        m_edtprogresso->setText(Parado);
    if (vErroThread)
        ControlaProcesso(false);
    if (m_threadAtual == ended)
        m_threadAtual = nullptr;
    // Every thread ends through its end steps, which ask it to stop (QThread forgets that
    // request once the thread has finished, so it is not asked here); a stop by hand has
    // cleared vReiniciaThread, and the timed restart has started the next thread already.
    if (vReiniciaThread && m_btnInicio->text() == Iniciar) {
        StationMetrics::readingThreadRestart();
        EventLog::warning(QStringLiteral("Leitura encerrada com falha: novo processo em %1 ms "
                                         "(station/restart_pause_ms)")
                              .arg(m_pausaReinicio));
        // a new thread (the ended one cannot run again), after a pause: whatever made the
        // last one fail (the database, the network) gets a moment to come back
        QTimer::singleShot(m_pausaReinicio, this, &TF_ProducaoAutomatizada::reiniciaAposFalha);
    }
}

void TF_ProducaoAutomatizada::reiniciaAposFalha()
{
    if (!vReiniciaThread || m_btnInicio->text() != Iniciar || m_iniciando || m_encerrada)
        return; // the operator has acted meanwhile
    try {
        btnInicioClick();
    } catch (const std::exception &e) {
        // no operator is there to answer a message: try again after the pause
        Monitoragem(QStringLiteral("Falha ao reiniciar o processo: ") +
                    QString::fromUtf8(e.what()));
        EventLog::error(QStringLiteral("Falha ao reiniciar o processo: ") +
                        QString::fromUtf8(e.what()));
        QTimer::singleShot(m_pausaReinicio, this, &TF_ProducaoAutomatizada::reiniciaAposFalha);
    }
}

void TF_ProducaoAutomatizada::setReiniciaAutomaticamente(bool reinicia)
{
    // Unattended, no one answers a label's message: it is logged and closes itself.
    MensagemEtiqueta::defineSemOperador(reinicia);
    MensagemEtiqueta::defineRegistro(
        reinicia ? [this](const QString &mensagem) { Monitoragem(mensagem); }
                 : std::function<void(const QString &)>());
    // Nor a warning's: the station logs it and goes on as after Ok.
    if (reinicia && !m_presenterComOperador) {
        m_presenterComOperador = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            Avisa(r.text);
            return r.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
        });
    } else if (!reinicia && m_presenterComOperador) {
        setMessageBoxPresenter(*m_presenterComOperador);
        m_presenterComOperador.reset();
    }
    m_cbReiniciaThread->setChecked(reinicia);
    if (m_emExecucao)
        vReiniciaThread = reinicia;
}

void TF_ProducaoAutomatizada::encerraEstacao()
{
    m_encerrada = true;
    vReiniciaThread = false;
    if (m_btnInicio->text() != Iniciar)
        ControlaProcesso(false);
    waitForEndedThreads();
}

void TF_ProducaoAutomatizada::setReadingThreadFactory(ReadingThreadFactory factory)
{
    m_criaThread = std::move(factory);
}

TF_ProducaoAutomatizada::ReadingThreadFactory TF_ProducaoAutomatizada::fabricaPadrao()
{
    return [](TF_ProducaoAutomatizada &tela) -> ReadingThread * {
        return new TThreadLeitura(tela, tela.edtprogresso());
    };
}

void TF_ProducaoAutomatizada::setIntervaloReinicio(int ms)
{
    m_intervaloReinicio = ms;
    m_TimerThread.setInterval(ms);
}

void TF_ProducaoAutomatizada::waitForEndedThreads()
{
    // Stopped threads end within a poll of their read step or at the end of the box in
    // hand. Meanwhile the GUI thread serves what they queue (log, status, the closing of
    // their links); no second start and no closing of the screen in between.
    const bool emExecucao = m_emExecucao;
    m_iniciando = true;
    m_emExecucao = true;
    for (const QPointer<ReadingThread> &thread : QList(m_threads)) {
        if (!thread || thread->isFinished())
            continue;
        thread->requestInterruption();
        esperaFim(thread);
    }
    // the end handlers of the threads just finished run before the new start
    QCoreApplication::sendPostedEvents();
    m_emExecucao = emExecucao;
    m_iniciando = false;
}

ReadingThread *TF_ProducaoAutomatizada::threadAtual() const
{
    return m_threadAtual;
}

void TF_ProducaoAutomatizada::waitForThreads()
{
    // A thread's end steps close the links the screen owns, and may queue calls to the
    // GUI thread meanwhile: keep serving those until every thread has ended.
    for (const QPointer<ReadingThread> &thread : QList(m_threads)) {
        if (!thread || thread->isFinished())
            continue;
        disconnect(thread, nullptr, this, nullptr); // the screen is going: no end handler
        thread->requestInterruption();
        esperaFim(thread);
    }
}

// --- grid ----------------------------------------------------------------------------

void TF_ProducaoAutomatizada::btnatualizarClick()
{
    m_timerCarga.stop(); // this reads the newest rows anyway
    m_timerAtualizacao.stop();
    m_atualizacaoPendente = false;
    m_mainTable.setRows(leMainTable(Sql::mainTable()));
    emit rowsLoaded();
}

void TF_ProducaoAutomatizada::agendaCarga()
{
    // Once the events of the moment are served: a line started with the screen's opening
    // (the host's --start) has its links up before the grid reads the day.
    m_timerCarga.start();
}

RecordSet TF_ProducaoAutomatizada::leMainTable(const QString &sql, const char *chave, qlonglong id)
{
    Query q;
    q.setSql(sql);
    q.bind(QStringLiteral("data_criacao"), QDateTime(m_cxDateEdit1->date(), QTime(0, 0)),
           ParamType::DateTime);
    q.bind(QStringLiteral("id_linha_producao"), idLinhaAtual(), ParamType::Integer);
    if (chave)
        q.bind(QLatin1String(chave), id, ParamType::Integer);
    q.bind(QStringLiteral("limite"), MainTableModel::linhasPorPagina, ParamType::Integer);
    q.open();
    return RecordSet::read(q);
}

std::optional<RecordSet> TF_ProducaoAutomatizada::leLinhasAntigas(qlonglong ateId)
{
    try {
        return leMainTable(Sql::mainTableAntigas(), "ate_id", ateId);
    } catch (const std::exception &e) {
        // the view asks while it scrolls: no message box; the refresh button reads again
        Monitoragem(QStringLiteral("Falha ao ler as linhas anteriores da lista: ") +
                    QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void TF_ProducaoAutomatizada::agendaAtualizacao()
{
    if (m_atualizacaoPendente.exchange(true))
        return; // one is on its way and will see this box's rows too
    QMetaObject::invokeMethod(
        this, [this] { m_timerAtualizacao.start(); }, Qt::QueuedConnection);
}

void TF_ProducaoAutomatizada::atualizaNovasLinhas()
{
    m_atualizacaoPendente = false;
    const qlonglong maisNova = m_mainTable.idMaisNovo();
    try {
        RecordSet novas = leMainTable(Sql::mainTableNovas(), "desde_id", maisNova);
        if (maisNova == 0 || novas.size() >= MainTableModel::linhasPorPagina) {
            // a page or more since the last look: the newest page, the rest as scrolled to
            m_mainTable.setRows(std::move(novas));
        } else {
            m_mainTable.prependRows(novas);
            descartaLinhasNaoVistas();
        }
        emit rowsLoaded();
    } catch (const std::exception &e) {
        // the station runs unattended: no message box waits for an operator here
        Monitoragem(QStringLiteral("Falha ao atualizar a lista: ") + QString::fromUtf8(e.what()));
    }
}

void TF_ProducaoAutomatizada::descartaLinhasNaoVistas()
{
    // Bounded over a long day: the rows down to the last one on screen stay, and a page
    // below them; older rows go, and are read again if the operator scrolls to them.
    int vistas = 0;
    if (m_cxGrid1->isVisible()) {
        const int ultima = m_cxGrid1->rowAt(m_cxGrid1->viewport()->height() - 1);
        vistas = ultima < 0 ? m_mainTable.rowCount() : ultima + 1;
    }
    m_mainTable.descartaAntigas(vistas + MainTableModel::linhasPorPagina);
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick()
{
    Q_ListError.close();
    Q_ListError.open();
    ppRListError.setRows(ErrorCodeReport::rowsOf(Q_ListError));
    // The report goes to the screen; the preview is released on every way out.
    auto preview = std::make_unique<TF_Preview>(this);
    preview->Execute(ppRListError);
}

void TF_ProducaoAutomatizada::btnEtiquetasDevidasClick()
{
    const QString porta =
        parametrosProducao().value(QStringLiteral("PORTA_IMPRESSORA_1")).toString();
    TF_EtiquetasDevidas lista(
        estacao(), porta, [this](const QString &linha) { Monitoragem(linha); }, this);
    lista.exec();
}

void TF_ProducaoAutomatizada::ppRListErrorBeforePrint()
{
    // LogotipoEmpresa answers no logo on any failure: the report then has none.
    if (ppRListError.logoVisible)
        ppRListError.setLogo(LogotipoEmpresa().value_or(QImage()));
}

int TF_ProducaoAutomatizada::idLinhaAtual() const
{
    return static_cast<int>(
        linhaSelecionada().value(QStringLiteral("ID_LINHA_PRODUCAO")).toLongLong());
}

// --- status and monitor --------------------------------------------------------------

void TF_ProducaoAutomatizada::edtprogressoChange()
{
    QPalette p = m_edtprogresso->palette();
    p.setColor(QPalette::Text,
               m_edtprogresso->text() == Parado ? QColor(Qt::red) : QColor(Qt::black));
    m_edtprogresso->setPalette(p);
}

QString TF_ProducaoAutomatizada::linhaMonitoragem(const QString &mensagem)
{
    return linhaDoMonitor(QDateTime::currentMSecsSinceEpoch(), mensagem);
}

void TF_ProducaoAutomatizada::Monitoragem(const QString &mensagem)
{
    // Also from the GUI thread: the one buffer keeps the order of issue.
    m_monitor.append(mensagem);
}

void TF_ProducaoAutomatizada::Avisa(const QString &mensagem)
{
    Monitoragem(mensagem);
    if (!MensagemEtiqueta::semOperador())
        return;
    EventLog::warning(mensagem);
}

namespace {

qint64 relogioMonotonico()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

} // namespace

void TF_ProducaoAutomatizada::marcaSinalLeitura()
{
    m_sinalLeitura.store(relogioMonotonico(), std::memory_order_relaxed);
}

void TF_ProducaoAutomatizada::limpaSinalLeitura()
{
    m_sinalLeitura.store(0, std::memory_order_relaxed);
}

qint64 TF_ProducaoAutomatizada::idadeSinalLeitura() const
{
    const qint64 sinal = m_sinalLeitura.load(std::memory_order_relaxed);
    return sinal == 0 ? -1 : std::max<qint64>(0, relogioMonotonico() - sinal);
}

void TF_ProducaoAutomatizada::LimpaMonitoragem()
{
    m_monitor.clear();
}

// "Monitorar" on, lines are logged; someone looks at the memo while it is on screen: only
// then does it take lines, and it takes at once those that waited. A minimised window's
// memo counts as visible to Qt, but nobody sees it.
void TF_ProducaoAutomatizada::atualizaMonitorVisivel()
{
    m_monitor.setKept(m_cbMonitorar->isChecked());
    m_monitor.setWatched(m_cbMonitorar->isChecked() && m_mmMonitorar->isVisible() &&
                         !isMinimized());
    mostraMonitoragem();
}

void TF_ProducaoAutomatizada::mostraMonitoragem()
{
    const MonitorLog::Batch batch = m_monitor.take();
    if (batch.clear)
        m_mmMonitorar->clear();
    if (!batch.lines.empty())
        m_mmMonitorar->appendPlainText(textoMonitoragem(batch.lines));
}

// --- keys and closing ----------------------------------------------------------------

bool TF_ProducaoAutomatizada::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cxGrid1->viewport() && event->type() == QEvent::Resize)
        ajustaColunas();
    // the memo shown or hidden, itself or with the panel or window it is in
    if ((watched == m_mmMonitorar &&
         (event->type() == QEvent::Show || event->type() == QEvent::Hide)) ||
        (watched == this && event->type() == QEvent::WindowStateChange))
        atualizaMonitorVisivel();
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        // a held key toggles the station once
        if (widget && widget->window() == this && !key->isAutoRepeat() && FormKeyDown(key->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TF_ProducaoAutomatizada::FormKeyDown(int key)
{
    if (key != Qt::Key_F10)
        return false;
    if (m_pnInicio->isEnabled())
        btnInicioClick();
    return true;
}

void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the station screen
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent *event)
{
    if (m_emExecucao) {
        event->ignore();
        return;
    }
    if (ReadingThread *thread = m_threadAtual) {
        if (!thread->isInterruptionRequested())
            thread->requestInterruption();
        m_threadAtual = nullptr;
    }
    QDialog::closeEvent(event);
}

// --- what others read ----------------------------------------------------------------

void TF_ProducaoAutomatizada::DataPacketLeitorPacket(const QString &packet)
{
    m_slots.set(ReceptionSlots::vRetornoComPortLeitor, packet.trimmed());
}

void TF_ProducaoAutomatizada::DataPacketBalancaPacket(const QString &packet)
{
    m_slots.set(ReceptionSlots::vRetornoComPortBalanca, packet.trimmed());
}

void TF_ProducaoAutomatizada::ssClientBalancaRead(const QByteArray &data)
{
    m_slots.set(ReceptionSlots::vRetornossClientBalanca, QString::fromLatin1(data));
}

void TF_ProducaoAutomatizada::ssClientAutomatizacaoRead(const QByteArray &data)
{
    m_slots.set(ReceptionSlots::vRetornossClientAutomatizacao, QString::fromLatin1(data).trimmed());
}

void TF_ProducaoAutomatizada::ssServerAutomatizacaoClientRead(const QString &leitura)
{
    m_slots.set(ReceptionSlots::vRetornossServerAutomatizacao, leitura);
}

Record TF_ProducaoAutomatizada::linhaSelecionada() const
{
    return m_empresas.record(m_linhaAtual);
}

Record TF_ProducaoAutomatizada::processoAtual() const
{
    return m_processos.record(0);
}

Record TF_ProducaoAutomatizada::parametros() const
{
    std::scoped_lock lock(m_parametrosLock);
    return m_parametros;
}

Record TF_ProducaoAutomatizada::parametrosProducao() const
{
    return m_parametrosProducao.record(0);
}

QString TF_ProducaoAutomatizada::estacao() const
{
    return m_edtestacao->text();
}

QDate TF_ProducaoAutomatizada::dataProducao() const
{
    return dataPreenchida() ? m_cxDateEdit1->date() : QDate();
}

bool TF_ProducaoAutomatizada::reiniciaThreadMarcado() const
{
    return m_cbReiniciaThread->isChecked();
}

QString TF_ProducaoAutomatizada::statusText() const
{
    return m_edtprogresso->text();
}

QColor TF_ProducaoAutomatizada::statusColour() const
{
    return m_edtprogresso->palette().color(QPalette::Text);
}

QString TF_ProducaoAutomatizada::startCaption() const
{
    return m_btnInicio->text();
}

QColor TF_ProducaoAutomatizada::panelColour() const
{
    return m_panelColour;
}

bool TF_ProducaoAutomatizada::panelEnabled() const
{
    return m_pnInicio->isEnabled();
}

bool TF_ProducaoAutomatizada::lineSelectorEnabled() const
{
    return m_DBLookupComboBox1->isEnabled();
}

bool TF_ProducaoAutomatizada::dateEnabled() const
{
    return m_cxDateEdit1->isEnabled();
}

QStringList TF_ProducaoAutomatizada::monitorLines() const
{
    const MonitorLog::Batch pending = m_monitor.pending();
    const QString shown = pending.clear ? QString() : m_mmMonitorar->toPlainText();
    const QString waiting = textoMonitoragem(pending.lines);
    const QString text = shown.isEmpty() || waiting.isEmpty() ? shown + waiting
                                                              : shown + QLatin1Char('\n') + waiting;
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
