/*
 * Builds the grid-and-panel dialog that the searches share, and carries out searching and sorting
 * by rewriting marked lines of the query's SQL. B_Pesquisa leads to Pesquisa(), which makes a
 * WHERE line from the panel and hands it to aplicaWhere(); that puts it between the markers, binds
 * the word, reopens the query and reloads the grid. A click on a column title leads to
 * OrdenaPor(), which replaces what follows the ORDER BY marker and reloads the same way.
 * montaFrame() has to lay down the markers first, since without them neither path changes the
 * query.
 */
#include "SearchDialog.h"

#include "SearchResultModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

// Doubles each quote inside the name before wrapping it, so a"b becomes "a""b" and cannot end the
// identifier early. PostgreSQL matches quoted identifiers by exact case, so the name must come in
// the database's own spelling.
QString SearchDialog::quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The panel's widgets take pnlWordSearch as parent, so it must exist before them, and hiding it
// hides them too. The pure virtual methods are reached only from signal handlers, because a
// subclass's override cannot run while this constructor does.
SearchDialog::SearchDialog(const QString &searchCaption, QWidget *parent)
    : QDialog(parent), Query(QStringLiteral("Data_Base")), DBGrid1(new QTableView(this)),
      B_OK(new QPushButton(QStringLiteral("&OK"), this)),
      B_Cancela(new QPushButton(QStringLiteral("&Cancela"), this)),
      pnlWordSearch(new QWidget(this)), Word_Search(new QLineEdit(pnlWordSearch)),
      ComboBox1(new QComboBox(pnlWordSearch)), ComboBox2(new QComboBox(pnlWordSearch)),
      RadioMaiuscula(new QRadioButton(QStringLiteral("Maiúscula"), pnlWordSearch)),
      RadioMinuscula(new QRadioButton(QStringLiteral("Minúscula"), pnlWordSearch)),
      RadioIdentico(new QRadioButton(QStringLiteral("Idêntico"), pnlWordSearch)),
      B_Pesquisa(new QPushButton(searchCaption, pnlWordSearch)), PopupMenu1(new QMenu(this)),
      m_model(new SearchResultModel(this))
{
    setWindowTitle(QStringLiteral("Pesquisa"));
    resize(720, 460);

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(m_model);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });
    // A check column has no field behind it: fieldOfColumn() gives -1 and the click sorts nothing.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int field = m_model->fieldOfColumn(column);
        if (field >= 0)
            OrdenaPor(field);
    });

    pnlWordSearch->setObjectName(QStringLiteral("pnlWordSearch"));
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    RadioIdentico->setChecked(true);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    // The word starts empty without a textChanged signal, so the button has to start disabled.
    B_Pesquisa->setEnabled(false);
    B_Pesquisa->setAutoDefault(false);
    connect(Word_Search, &QLineEdit::textChanged, this,
            [this](const QString &text) { B_Pesquisa->setEnabled(!text.isEmpty()); });
    // click() does nothing on a disabled button, so Enter on an empty word starts no search. The
    // context menu's search entry is held back the same way.
    connect(Word_Search, &QLineEdit::returnPressed, B_Pesquisa, &QPushButton::click);
    connect(B_Pesquisa, &QPushButton::clicked, this, [this] { Pesquisa(); });

    auto *panel = new QHBoxLayout(pnlWordSearch);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(new QLabel(QStringLiteral("Pesquisar:"), pnlWordSearch));
    panel->addWidget(Word_Search, 1);
    panel->addWidget(ComboBox1);
    panel->addWidget(ComboBox2);
    panel->addWidget(RadioMaiuscula);
    panel->addWidget(RadioMinuscula);
    panel->addWidget(RadioIdentico);
    panel->addWidget(B_Pesquisa);

    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_Cancela->setObjectName(QStringLiteral("B_Cancela"));
    for (QPushButton *b : {B_OK, B_Cancela})
        b->setAutoDefault(false); // Enter belongs to the word edit and the grid
    connect(B_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancela, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancela);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pnlWordSearch);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    connect(PopupMenu1->addAction(QStringLiteral("OK")), &QAction::triggered, B_OK,
            &QPushButton::click);
    connect(PopupMenu1->addAction(QStringLiteral("Cancela")), &QAction::triggered, B_Cancela,
            &QPushButton::click);
    connect(PopupMenu1->addAction(searchCaption), &QAction::triggered, B_Pesquisa,
            &QPushButton::click);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates; mapping it from DBGrid1 itself
    // would shift the menu by the header's height.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
    });

    // the focused row white on dark blue
    QPalette palette = DBGrid1->palette();
    palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    DBGrid1->setPalette(palette);
}

SearchDialog::~SearchDialog() = default;

// `field` counts from 1 and the model from 0. Without a current row the model is asked for row -1
// and returns a null value.
Variant SearchDialog::currentValue(int field) const
{
    return m_model->value(currentRow(), field - 1);
}

int SearchDialog::currentRow() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void SearchDialog::DBGrid1DblClick()
{
    B_OK->click();
}

// The order matters: load() goes back to showing every field, so ajustaColunas() must follow it,
// and a model reset drops the current index, so the first row is chosen last. An empty result
// leaves no current row.
void SearchDialog::carregaGrid()
{
    m_model->load(Query);
    ajustaColunas();
    if (m_model->rowCount() > 0)
        DBGrid1->setCurrentIndex(m_model->index(0, 0));
}

// The model must already hold the query's fields, since the captions come from fieldNames().
// defaultField is a position in `fields`, not a field number: with fields 2 and 5 and a default of
// 2, the list opens on field 5. A default out of range leaves the first entry chosen.
void SearchDialog::preparaPainel(const QList<int> &fields, const QStringList &operadores,
                                 int defaultField, int defaultOperator)
{
    m_fieldsListed = fields;
    ComboBox1->clear();
    for (const int f : fields)
        ComboBox1->addItem(m_model->fieldNames().value(f));
    ComboBox2->clear();
    ComboBox2->addItems(operadores);
    if (defaultField >= 1 && defaultField <= ComboBox1->count())
        ComboBox1->setCurrentIndex(defaultField - 1);
    if (defaultOperator >= 1 && defaultOperator <= ComboBox2->count())
        ComboBox2->setCurrentIndex(defaultOperator - 1);
}

int SearchDialog::campoEscolhido() const
{
    return m_fieldsListed.value(ComboBox1->currentIndex(), -1);
}

void SearchDialog::setStyle(pgStyle style)
{
    pnlWordSearch->setVisible(style == pgWordSearch);
}

// Sees the grid's key presses before the grid does. Returning true ends the handling there, so
// Enter does not also reach the table's own key handling.
bool SearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            B_OK->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- the framed query -----------------------------------------------------------------

const QString FramedSearchDialog::MarcaWhere = QStringLiteral("/* Clausula WHERE */");
// Both markers are SQL comments, so they can stay in the text that runs. Each must remain a line
// of its own, because indexOf() looks for a whole matching line.
const QString FramedSearchDialog::MarcaOrderBy = QStringLiteral("/* Clausula ORDER BY */");
const QString FramedSearchDialog::ParametroPesquisa = QStringLiteral("valor_pesquisa");

// With head h, SQL "a\nb" and tail t the query becomes h, a, b, t and the two markers, one per
// line. The WHERE marker must precede the ORDER BY marker, or aplicaWhere() gives up.
void FramedSearchDialog::montaFrame(const QString &sql, const QString &head, const QString &tail)
{
    QStringList lines{head};
    lines += sql.split(QLatin1Char('\n'));
    lines << tail << MarcaWhere << MarcaOrderBy;
    Query.setSql(lines);
}

// Pesquisa() appends the text directly to the WHERE line, so an override supplies its own leading
// space and connective, as in " AND x = 1".
QString FramedSearchDialog::condicaoExtra(bool &permitida)
{
    permitida = true;
    return {};
}

// For example, 5%_a becomes 5\%\_a. It must run before the wildcards are added, or they would be
// escaped too.
QString SearchDialog::literalLike(const QString &word)
{
    QString escaped;
    escaped.reserve(word.size());
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Also stores the value in m_valorPesquisa, which aplicaWhere() binds later. For a column Nome,
// "Contendo", RadioMaiuscula and the word " ab ", the line is WHERE Upper(CAST("Nome" AS text))
// LIKE :valor_pesquisa and the value is %AB%. Column and word are folded alike, or they could not
// match.
QString FramedSearchDialog::linhaWhere()
{
    const int field = campoEscolhido();
    if (field < 0)
        return {};
    // The column is named from the query's own result; the word only ever travels bound.
    QString column = quoted(model().sourceName(field));
    QString value = Word_Search->text();
    const QString op = ComboBox2->currentText();
    const bool like = op == QLatin1String("Contendo") || op == QLatin1String("Iniciado") ||
                      op == QLatin1String("Finalizado");
    // Upper/Lower and LIKE read the column as text, as the plant database did for numbers.
    if (RadioMaiuscula->isChecked()) {
        column = QStringLiteral("Upper(CAST(%1 AS text))").arg(column);
        value = value.toUpper();
    } else if (RadioMinuscula->isChecked()) {
        column = QStringLiteral("Lower(CAST(%1 AS text))").arg(column);
        value = value.toLower();
    } else if (like) {
        column = QStringLiteral("CAST(%1 AS text)").arg(column);
    }
    QString predicate =
        (like ? QStringLiteral("LIKE") : op) + QStringLiteral(" :") + ParametroPesquisa;
    // Only the three LIKE operators trim the word; the others bind it with its outer spaces.
    if (op == QLatin1String("Contendo"))
        value = QLatin1Char('%') + literalLike(value.trimmed()) + QLatin1Char('%');
    else if (op == QLatin1String("Iniciado"))
        value = literalLike(value.trimmed()) + QLatin1Char('%');
    else if (op == QLatin1String("Finalizado"))
        value = QLatin1Char('%') + literalLike(value.trimmed());
    m_valorPesquisa = value;
    return QStringLiteral("WHERE ") + column + QLatin1Char(' ') + predicate;
}

// The veto is asked for first, so a refused search leaves the query and the stored value as they
// were. Without a chosen field the extra text is dropped, as it has no WHERE to continue, and the
// search lists rows unfiltered.
void FramedSearchDialog::Pesquisa()
{
    bool permitida = true;
    const QString extra = condicaoExtra(permitida);
    if (!permitida)
        return;
    QString where = linhaWhere();
    if (!where.isEmpty())
        where += extra;
    aplicaWhere(where);
    aposPesquisa();
}

void FramedSearchDialog::aplicaWhere(const QString &whereLine)
{
    QStringList lines = Query.sql();
    const int where = lines.indexOf(MarcaWhere);
    const int orderBy = lines.indexOf(MarcaOrderBy);
    if (where < 0 || orderBy < where)
        return;
    lines.erase(lines.begin() + where, lines.begin() + orderBy);
    QStringList inserted{MarcaWhere};
    if (!whereLine.isEmpty())
        inserted << whereLine;
    for (int i = 0; i < inserted.size(); ++i)
        lines.insert(where + i, inserted[i]);
    Query.setSql(lines);
    // A line such as "WHERE 1 = 0" has no parameter, so there is nothing to bind.
    if (Query.paramNames().contains(ParametroPesquisa, Qt::CaseInsensitive))
        Query.bind(ParametroPesquisa, m_valorPesquisa, ParamType::String);
    Query.open();
    carregaGrid();
}

// Cuts from the marker to the end, so a second click replaces the earlier sort instead of adding
// to it. The WHERE line above stays, so the sort covers the current search.
void FramedSearchDialog::OrdenaPor(int field)
{
    QStringList lines = Query.sql();
    const int orderBy = lines.indexOf(MarcaOrderBy);
    if (orderBy < 0)
        return;
    // the search's bound value stays with the query: its parameter is still there
    lines.erase(lines.begin() + orderBy, lines.end());
    lines << MarcaOrderBy << QStringLiteral("ORDER BY ") + quoted(model().sourceName(field));
    Query.setSql(lines);
    Query.open();
    carregaGrid();
}
