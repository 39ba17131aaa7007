/*
 * Turns a ZPL layout kept in the database into printer text and delivers it. ImprimeLayoutZPL
 * takes the layout row, picks the program for the resolution, runs the layout's SQL with the
 * request's values and sends one filled program per row through EnviaTextoImpressora, which
 * chooses the route from the port's text. Failures travel as exceptions: LayoutInvalido when the
 * layout itself cannot make a label, plain KorvaError for a bad value or a printer step. The raw
 * route may change the current queue, which the TSPRN route then reads.
 */
#include "EtiquetaZPL.h"

#include "KorvaError.h"
#include "ModeloZPL.h"
#include "PrintOutput.h"
#include "PrintServer.h"
#include "Query.h"
#include "U_KORVA.h"
#include "ValueConversion.h"

namespace {

constexpr auto Q_Resolucao = R"(SELECT resolucao_impressora_zebra
FROM korva_pcp.parametro_balanca
WHERE codigo_empresa = :codigo_empresa
  AND estacao = :estacao)";

constexpr auto Q_LayoutZPL = R"(SELECT sql,
       layout_etiqueta,
       layout_etiqueta_300dpi,
       layout_etiqueta_600dpi
FROM korva_ven.layout_exp
WHERE id_layout_exp = :id_layout_exp
  AND novo_layout = 1)";

const QString DataBase = QStringLiteral("Data_Base");
const QString SpoolDocumentName = QStringLiteral("Spooler Document Name");

// A field type outside the four listed is still bound, as Untyped, rather than refused.
ParamType tipoDoParametro(unsigned char tipoDados)
{
    switch (tipoDados) {
    case ftString:
        return ParamType::String;
    case ftInteger:
        return ParamType::Integer;
    case ftFloat:
        return ParamType::Float;
    case ftDateTime:
        return ParamType::DateTime;
    default:
        return ParamType::Untyped;
    }
}

QString resolucaoDaEstacao()
{
    Query q(DataBase);
    q.setSql(QString::fromUtf8(Q_Resolucao));
    q.bind(QStringLiteral("codigo_empresa"), EmpresaAtual(), ParamType::Integer);
    q.bind(QStringLiteral("estacao"), TerminalAtual(), ParamType::String);
    q.open();
    // A station with no row in the balance parameters prints at "1", the 203 dpi program.
    return q.eof() ? QStringLiteral("1") : q.value(0).toString();
}

// A column's value as a marker prints it: a number with all its digits (a numeric as the
// database wrote it, never through a double), the plant's decimal comma.
QString textoDoCampo(const Query &dados, int coluna)
{
    // The exact text is used only in plain notation: "12.50" prints as "12,50". A null, or a text
    // with an exponent such as "1E-7", goes through the general conversion below instead.
    if (dados.fieldType(coluna) == QMetaType::Double) {
        const QString texto = dados.text(coluna);
        if (!texto.isNull() && !texto.contains(QLatin1Char('e'), Qt::CaseInsensitive))
            return QString(texto).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return valorComoTexto(dados.value(coluna));
}

// Does not return: callers rely on the throw and go on as if the field were filled.
void vazio(const char *campo, const QString &id)
{
    throw LayoutInvalido(QStringLiteral("O campo ") + QString::fromUtf8(campo) +
                         QStringLiteral(" do Layout Etiqueta (") + id +
                         QStringLiteral(") está vazio. Por favor verifique."));
}

} // namespace

QString textoLayout(double idLayout)
{
    // Fifteen significant digits keep a long id whole: 1234567 stays "1234567", where the default
    // of six would give "1.23457e+06".
    return QString::number(idLayout, 'g', 15);
}

QString substituiMarcadores(const QString &modelo, const QStringList &colunas,
                            const QStringList &valores)
{
    // Builds the program anew at each call; a loop over rows should keep one ModeloZPL, as
    // ImprimeLayoutZPL does.
    return ModeloZPL(modelo, colunas).preenche(valores);
}

bool ImprimeLayoutZPL(const TParametrosEtiquetaList &parametros, const QString &porta,
                      const QString &sqlFixa, double idLayout, const QString &resolucao,
                      const std::function<void()> &aoEnviar, const LayoutZPL *lido)
{
    const QString id = textoLayout(idLayout);
    // The station's resolution is queried only when the caller gave none.
    const QString res = resolucao.isEmpty() ? resolucaoDaEstacao() : resolucao;

    LayoutZPL linha;
    if (lido) {
        linha = *lido;
    } else {
        Query layout(DataBase);
        layout.setSql(QString::fromUtf8(Q_LayoutZPL));
        layout.bind(QStringLiteral("id_layout_exp"), idLayout, ParamType::Float);
        layout.open();
        // The query also asks for novo_layout = 1, so a layout that exists without that flag is
        // reported as not found too.
        if (layout.eof())
            throw LayoutInvalido(QStringLiteral("Layout Etiqueta (") + id +
                                 QStringLiteral(") não localizado. Por favor verifique."));
        linha = {layout.value(QStringLiteral("SQL")).toString(),
                 layout.value(QStringLiteral("LAYOUT_ETIQUETA")).toString(),
                 layout.value(QStringLiteral("LAYOUT_ETIQUETA_300DPI")).toString(),
                 layout.value(QStringLiteral("LAYOUT_ETIQUETA_600DPI")).toString()};
    }
    const QString &sqlLayout = linha.sql;
    const QString &zpl203 = linha.zpl203;
    const QString &zpl300 = linha.zpl300;
    const QString &zpl600 = linha.zpl600;

    // The layout's own SQL must be filled even when sqlFixa is about to replace it.
    if (sqlLayout.trimmed().isEmpty())
        vazio("Comando SQL", id);
    // Only the program of the chosen resolution has to be filled: a layout without 600 dpi text
    // still prints at 203.
    QString modelo;
    if (res == QLatin1String("1")) {
        if (zpl203.trimmed().isEmpty())
            vazio("Código ZPL 203 dpi", id);
        modelo = zpl203;
    } else if (res == QLatin1String("2")) {
        if (zpl300.trimmed().isEmpty())
            vazio("Código ZPL 300 dpi", id);
        modelo = zpl300;
    } else if (res == QLatin1String("3")) {
        if (zpl600.trimmed().isEmpty())
            vazio("Código ZPL 600 dpi", id);
        modelo = zpl600;
    }

    // The plant's layout SQL is the job to run; the request's values only bind to it.
    Query dados(DataBase);
    dados.setSql(sqlFixa.isEmpty() ? sqlLayout : sqlFixa);
    // Walks the names the statement uses, not the request's list, so parameters the SQL does not
    // mention are ignored, while a name the request lacks condemns the layout.
    for (const QString &nome : dados.paramNames()) {
        const PParametrosEtiqueta p = parametros.Params(nome);
        if (!p)
            throw LayoutInvalido(QStringLiteral("Parâmetro (") + nome +
                                 QStringLiteral(") informado no SQL do Layout de Etiqueta (") + id +
                                 QStringLiteral(") não previsto na Rotina de Impressão"));
        const ParamType tipo = tipoDoParametro(p->tipoDados);
        try {
            toWire(nome, p->valor, tipo); // a value that cannot take its type fails here
            dados.bind(nome, p->valor, tipo);
        } catch (const std::exception &) {
            // A plain KorvaError, not LayoutInvalido: the value is at fault here, and the same
            // layout may print with another one.
            throw KorvaError(QStringLiteral("Atenção Problemas no parâmetro ") + nome +
                             QStringLiteral(" com valor ") + valorComoTexto(p->valor) +
                             QStringLiteral(" e tipo de dados ") +
                             QString::number(int(p->tipoDados)));
        }
    }
    dados.open();
    QStringList colunas;
    for (int c = 0; c < dados.fieldCount(); ++c)
        colunas << dados.fieldName(c);
    // Built once, after the query is open and its column names are known, and reused for every
    // row.
    const ModeloZPL programa(modelo, colunas);
    QStringList valores;
    // When the query returns no row, nothing is sent, aoEnviar does not run and the result is
    // still true. When a later row fails, the rows before it have already gone to the printer.
    for (; !dados.eof(); dados.next()) {
        // The values must line up with colunas by position, so the list starts empty at each row.
        valores.clear();
        for (int c = 0; c < colunas.size(); ++c)
            valores << textoDoCampo(dados, c);
        EnviaTextoImpressora(programa.preenche(valores), porta);
        // Told before the stamp, so an error in MarcaUsoLayout cannot hide from the caller that
        // the printer took this row.
        if (aoEnviar)
            aoEnviar();
        MarcaUsoLayout(DataBase, idLayout);
    }
    return true;
}

void EnviaTextoImpressora(const QString &texto, const QString &porta)
{
    if (texto.trimmed().isEmpty())
        return;
    // This route matches in any case; "TSPRN" below must match exactly, or it is opened as a port
    // of that name.
    if (porta.toUpper() == QLatin1String("GENERIC")) {
        EnviaSpoolRaw(QStringLiteral("Generic"), texto);
        return;
    }
    std::unique_ptr<PrintOutput> saida;
    if (porta == QLatin1String("TSPRN")) {
        const QString atual = PrintServer::currentPrinter();
        // Without a current queue the text job has no destination, so it stops before creating
        // one.
        if (atual.isEmpty())
            throw KorvaError(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                             QStringLiteral(" da impressora !"));
        saida = PrintOutput::textJob(atual, SpoolDocumentName);
    } else {
        saida = PrintOutput::port(porta);
    }
    if (!saida->open())
        throw KorvaError(QStringLiteral("Problemas ao abrir a porta ") + porta +
                         QStringLiteral(" da impressora !"));
    const bool escrito = saida->write(texto.toUtf8() + "\r\n");
    // a failed write is still followed by the close; a failed close is what is reported
    if (!saida->close())
        throw KorvaError(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
    if (!escrito)
        throw KorvaError(QStringLiteral("Problemas ao enviar dados para a impressora !"));
}

void EnviaSpoolRaw(const QString &fragmento, const QString &texto)
{
    const QString procurado = fragmento.toUpper();
    // Selects the first queue whose name holds the fragment: "Generic" finds "Zebra generic 2",
    // since both sides are compared in upper case. The selection outlasts this call.
    const auto seleciona = [&] {
        for (const QString &nome : PrintServer::installedPrinters()) {
            if (nome.toUpper().contains(procurado)) {
                PrintServer::selectPrinter(nome);
                return true;
            }
        }
        return false;
    };
    if (!seleciona()) {
        PrintServer::refreshPrinters(); // the queue may have been added since the list was read
        // The result is not looked at: when the fresh list has no match either, the job goes to
        // whichever queue is current.
        seleciona();
    }
    const QString fila = PrintServer::currentPrinter();
    // a queue that refuses the job (stopped accepting, full) must not pass for a printed label
    if (!PrintServer::sendJob(fila, texto.toUtf8(), PrintServer::Format::Raw, SpoolDocumentName))
        throw KorvaError(QStringLiteral("Problemas ao enviar dados para a impressora ") + fila +
                         QStringLiteral(": ") + PrintServer::lastError());
}
