// The fixed-width print of a label: one SELECT composed from the layout's field
// definitions around the layout's own SQL, its rows written as lines of a print file that
// goes to the printer.
#include "LayoutFixo.h"

#include "CodePage1252.h"
#include "DatabaseError.h"
#include "EtiquetaZPL.h"
#include "KorvaError.h"
#include "Query.h"
#include "TGeraEtiquetaTesteira.h"
#include "TParametrosEtiqueta.h"
#include "U_KORVA.h"
#include "ValueConversion.h"

#include <QDir>
#include <QFile>

namespace {

// The order matters beyond layout: fields of one record must come out side by side, because the
// print loop starts a new line wherever the record changes.
constexpr auto Q_CamposLayout = R"(SELECT r.ordem AS ordem_registro,
       l.id_layout_exp_campo,
       l.id_layout_exp_registro,
       l.nome,
       l.ordem,
       l.tipo,
       l.conteudo,
       l.tamanho,
       l.formato,
       l.elimina_espaco_vazio,
       r.fixo
FROM korva_ven.layout_exp_campo l
JOIN korva_ven.layout_exp_registro r ON r.id_layout_exp_registro = l.id_layout_exp_registro
WHERE r.id_layout_exp = :id_layout_exp
ORDER BY r.ordem, l.ordem)";

// Numbers are written with a decimal comma and a period between groups.
const QString NlsNumerico = QStringLiteral(", 'NLS_NUMERIC_CHARACTERS='',.'''");
// The text of a stop, as the platform words an aborted operation.
const QString OperacaoAbortada = QStringLiteral("Operation aborted");
// Time-stamped print-file names tried before the label gives up.
constexpr int NomesComHorario = 11;

// Quotes a text for the composed SQL, doubling inner quotes: D'OR becomes 'D''OR'.
QString literal(const QString &texto)
{
    return QLatin1Char('\'') + QString(texto).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// A result column named in the composed statement, by the name the database gave it.
QString identificador(const QString &coluna)
{
    return QLatin1Char('"') + QString(coluna).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Stops the label without a text of its own. It is not a std::exception, so it needs its own
// catch, which leaves OperacaoAbortada as the message.
struct Abortado
{
};

} // namespace

// Builds one item of the composed SELECT. The alias carries the record's order, so the print loop
// can tell which columns share a line. For a numeric column PESO in fixed record 2, size 10,
// format 990D00, without blank removal, the item is RPAD(TRIM(TO_CHAR("PESO", '990D00',
// 'NLS_NUMERIC_CHARACTERS='',.''')), 10) AS X2.
QString itemSelecao(const CampoLayoutFixo &c, QMetaType::Type tipoColuna, const QString &coluna)
{
    const QString R = QString::number(c.ordemRegistro);
    const QString T = c.tamanho;
    const QString F = literal(c.formato);
    const bool elimina = c.eliminaEspacoVazio;
    // Any type other than V and U is a constant: conteudo is the text to print, not a column name,
    // and the column arguments go unused.
    if (c.tipo != QLatin1String("V") && c.tipo != QLatin1String("U")) {
        const QString Q = literal(c.conteudo);
        // Blank removal takes precedence over padding, here and for columns, so such a field has
        // no fixed width even in a fixed record.
        if (elimina)
            return QStringLiteral(" TRIM(") + Q + QStringLiteral(") AS X") + R;
        return c.registroFixo ? QStringLiteral(" RPAD(") + Q + QStringLiteral(", ") + T +
                                    QStringLiteral(") AS X") + R
                              : Q + QStringLiteral(" AS X") + R;
    }
    const QString C = identificador(coluna);
    // The suffix travels in the alias (X2UNICODE) and is how the print loop knows which values to
    // decode from hexadecimal.
    const QString S = c.tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString();
    const QString alias = QStringLiteral(" AS X") + R + S;
    QString valor; // the column's value as text
    switch (tipoColuna) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        valor = QStringLiteral("TO_CHAR(") + C + QStringLiteral(", ") + F + NlsNumerico +
                QLatin1Char(')');
        // The inner TRIM comes before the padding because TO_CHAR leaves a leading blank for the
        // sign of a positive number, which would push the digits one position to the right.
        if (c.registroFixo)
            return elimina ? QStringLiteral(" TRIM(") + valor + QLatin1Char(')') + alias
                           : QStringLiteral(" RPAD(TRIM(") + valor + QStringLiteral("), ") + T +
                                 QLatin1Char(')') + alias;
        return elimina ? QStringLiteral(" TRIM( ") + valor + QLatin1Char(')') + alias
                       : QLatin1Char(' ') + valor + alias;
    case QMetaType::QDateTime:
        valor = QStringLiteral("TO_CHAR(") + C + QStringLiteral(" , ") + F + QLatin1Char(')');
        // Dates get no inner TRIM before the padding: TO_CHAR reserves no sign position for them.
        if (c.registroFixo)
            return elimina ? QStringLiteral(" TRIM(") + valor + QLatin1Char(')') + alias
                           : QStringLiteral(" RPAD(") + valor + QStringLiteral(", ") + T +
                                 QLatin1Char(')') + alias;
        return elimina ? QStringLiteral(" TRIM( ") + valor + QLatin1Char(')') + alias
                       : QLatin1Char(' ') + valor + alias;
    case QMetaType::QString:
        if (elimina)
            return QStringLiteral(" TRIM(") + C + QLatin1Char(')') + alias;
        return c.registroFixo ? QStringLiteral(" RPAD(") + C + QStringLiteral(", ") + T +
                                    QLatin1Char(')') + alias
                              : QLatin1Char(' ') + C + alias;
    default:
        // A column of another type gives an empty item, which the caller skips: the field is left
        // out of the label without an error.
        return {};
    }
}

// Returns whether the label went to the printer. Ordinary labels are written to a temporary file
// that is sent after the try block; a layout with a U field is gathered in textoUnicode and sent
// directly, with no file. Errors become an operator message and false, except a lost database
// connection, which is thrown on to the caller.
bool TGeraEtiquetaTesteira::ImprimeLayoutFixo(const Query &layout, double idLayout)
{
    const QString id = textoLayout(idLayout);
    bool impressa = false;
    bool arquivoPronto = false; // lines written in normal mode and nothing failed
    QFile arquivo;
    QString textoUnicode;
    try {
        // 1. the print file
        QDir pasta(QDir::tempPath() + QStringLiteral("/KORVA"));
        if (!pasta.mkpath(QStringLiteral(".")))
            throw KorvaError(QStringLiteral("Pasta ") + pasta.path() +
                             QStringLiteral(" não pode ser criada"));
        const QString base = QStringLiteral("etiqueta_") + etiqueta.numeroCaixa;
        QString nome = pasta.filePath(base);
        // A name already on disk is passed over: first the plain box name, then the name with a
        // time stamp, until the limit of tries aborts the label.
        for (int tentativa = 0; QFile::exists(nome); ++tentativa) {
            if (tentativa == NomesComHorario)
                throw Abortado();
            nome = pasta.filePath(
                base + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_HH_mm_ss")));
        }
        // Set only once a free name is found: on an abort above it stays empty, and the cleanup at
        // the end leaves the existing file alone.
        arquivo.setFileName(nome);

        // 2. an inactive layout
        if (layout.value(QStringLiteral("ATIVO")).toDouble() == 0 &&
            !layout.value(QStringLiteral("ATIVO")).isNull()) {
            // Only a stored zero is inactive; a null ATIVO lets the label print. The flag is
            // raised before the throw, because the handler below cannot tell this abort from
            // others.
            m_impossivel = true;
            mensagem(QStringLiteral("O Layout Informado(") + id +
                         QStringLiteral(") encontra-se inativo! Por favor, verifique!"),
                     20, true);
            throw Abortado();
        }

        // 3. the data query, with the parameters it uses
        const QString sqlFixa = etiqueta.sqlFixaImpressao.trimmed();
        // The request's fixed SQL replaces the layout's. Either one is later placed inside FROM (
        // ... ), so it must be a query that can stand as a subquery.
        const QString sql =
            sqlFixa.isEmpty() ? layout.value(QStringLiteral("SQL")).toString() : sqlFixa;
        Query dados(dataBaseNameThread);
        dados.setSql(sql);
        TParametrosEtiquetaList parametros;
        montaParametrosPadrao(parametros, etiqueta, dados.paramNames(), TipoLayout::LarguraFixa,
                              dataBaseNameThread);
        for (int i = 0; i < parametros.Count(); ++i) {
            const PParametrosEtiqueta p = parametros.Items(i);
            // Types other than the three named here are bound as Float, unlike the ZPL print,
            // which leaves unknown ones untyped.
            const ParamType tipo = p->tipoDados == ftString     ? ParamType::String
                                   : p->tipoDados == ftInteger  ? ParamType::Integer
                                   : p->tipoDados == ftDateTime ? ParamType::DateTime
                                                                : ParamType::Float;
            dados.bind(p->nome, p->valor, tipo);
        }
        // Run for its column names and types, which the composed statement depends on; its rows
        // are not read here. Its bound values are used again further down.
        dados.open();

        // 4.-6. the composed statement
        Query campos(dataBaseNameThread);
        campos.setSql(QString::fromUtf8(Q_CamposLayout));
        campos.bind(QStringLiteral("id_layout_exp"), idLayout, ParamType::Float);
        campos.open();
        QStringList itens;
        for (; !campos.eof(); campos.next()) {
            CampoLayoutFixo c;
            c.ordemRegistro = int(campos.value(QStringLiteral("ORDEM_REGISTRO")).toDouble());
            c.registroFixo = campos.value(QStringLiteral("FIXO")).toDouble() == 1;
            c.tipo = campos.value(QStringLiteral("TIPO")).toString();
            c.conteudo = campos.value(QStringLiteral("CONTEUDO")).toString();
            // Kept as text because it is pasted unquoted into RPAD as the width.
            c.tamanho = valorComoTexto(campos.value(QStringLiteral("TAMANHO")));
            c.formato = campos.value(QStringLiteral("FORMATO")).toString();
            c.eliminaEspacoVazio =
                campos.value(QStringLiteral("ELIMINA_ESPACO_VAZIO")).toDouble() == 1;
            QMetaType::Type tipoColuna = QMetaType::UnknownType;
            QString coluna;
            if (c.tipo == QLatin1String("V") || c.tipo == QLatin1String("U")) {
                // One U field is enough to move the whole label to the direct route: no file is
                // opened, and its other fields join the same text.
                if (c.tipo == QLatin1String("U"))
                    Impressaodll = true;
                // the column's name must match in case, as it does in the layout's design
                int indice = -1;
                for (int f = 0; f < dados.fieldCount(); ++f) {
                    if (dados.fieldName(f) == c.conteudo) {
                        indice = f;
                        break;
                    }
                }
                // A layout field naming a column the SQL does not return stops the label instead
                // of printing a gap.
                if (indice < 0)
                    throw KorvaError(QStringLiteral("Campo '") + c.conteudo +
                                     QStringLiteral("' não encontrado"));
                tipoColuna = dados.fieldType(indice);
                // Two names are in play: fieldName is compared with the layout's text, while
                // sourceFieldName goes into the quoted identifier, where case counts for the
                // database.
                coluna = dados.sourceFieldName(indice);
            }
            const QString item = itemSelecao(c, tipoColuna, coluna);
            // An empty item in the list would leave a stray comma in the SELECT.
            if (!item.trimmed().isEmpty())
                itens << item;
        }
        QString composto;
        // Without fields, a NULL column keeps one result row per data row, so the test for no rows
        // still means that the layout's SQL found nothing.
        if (itens.isEmpty()) {
            composto =
                QStringLiteral("SELECT NULL LINHA FROM (") + sql + QStringLiteral(") layout");
        } else {
            composto = QStringLiteral("SELECT ") + itens.join(QStringLiteral(", \r")) +
                       QStringLiteral("   FROM (") + sql + QStringLiteral(") layout");
        }

        // 7. run it with the data query's values
        Query linhas(dataBaseNameThread);
        linhas.setSql(composto);
        for (const QString &nome : linhas.paramNames()) {
            // The values come from the first query, so both runs see the same ones. A name absent
            // from the parameters is left unbound.
            if (const PParametrosEtiqueta p = parametros.Params(nome))
                linhas.bind(nome, dados.boundValue(p->nome));
        }
        linhas.open();

        // 8. no row: the parameters, for the operator to see what was asked
        if (linhas.eof()) {
            QString lista;
            const QStringList nomes = dados.paramNames();
            for (const QString &nome : nomes)
                lista += nome + QStringLiteral(" = ") + valorComoTexto(dados.boundValue(nome)) +
                         QLatin1Char('\r');
            mensagem(QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") +
                         id + QStringLiteral(") ! Parametros: ") + lista +
                         QStringLiteral("Total parametros: ") + QString::number(nomes.size()),
                     20, true);
        } else {
            // 9. the lines
            if (!Impressaodll && !arquivo.open(QIODevice::WriteOnly))
                throw KorvaError(QStringLiteral("Arquivo ") + nome +
                                 QStringLiteral(" não pode ser criado"));
            // Trimming the whole line drops the padding at its ends; padding between fields stays,
            // and that is what keeps later fields in their columns.
            auto escreve = [&](const QString &linha) {
                arquivo.write(toWindows1252(linha.trimmed()) + "\r\n");
            };
            QStringList chaves;
            // The key is the name up to the first underscore, so X2 and X2_1 both count as record
            // 2.
            for (int c = 0; c < linhas.fieldCount(); ++c)
                chaves << linhas.fieldName(c).section(QLatin1Char('_'), 0, 0);
            for (; !linhas.eof(); linhas.next()) {
                QString linha;
                for (int c = 0; c < linhas.fieldCount(); ++c) {
                    const QString valor = valorComoTexto(linhas.value(c));
                    if (Impressaodll) {
                        // Pieces follow one another across fields and rows with no line break
                        // added between them.
                        textoUnicode += linhas.fieldName(c).contains(QLatin1String("UNICODE"))
                                            ? HexParaUnicode(valor.toLatin1())
                                            : valor;
                    } else if (c == 0 || chaves[c] == chaves[c - 1]) {
                        linha += valor;
                    } else {
                        escreve(linha);
                        linha = valor;
                    }
                }
                // A line is written when the next record begins, and the last one has no
                // successor, so it is written here.
                if (!Impressaodll)
                    escreve(linha);
            }
            // 10. end of writing
            impressa = true;
            if (Impressaodll) {
                try {
                    EnviaTextoImpressora(textoUnicode, etiqueta.portaImpressora);
                    registraEnvio();
                } catch (const std::exception &) {
                    // A failure on the direct route ends here: it only turns the result false and
                    // does not reach the outer handler.
                    impressa = false;
                }
            } else {
                arquivo.close();
                // Closing writes out what is still buffered, so the error is read after it; a file
                // that could not be completed, say on a full disk, is not sent.
                arquivoPronto = arquivo.error() == QFileDevice::NoError;
                impressa = arquivoPronto;
            }
        }
    } catch (...) {
        QString texto = OperacaoAbortada;
        try {
            // Thrown again to sort it by type: DatabaseError comes first, as only it can tell a
            // lost connection, and the others just supply the message's last part.
            throw;
        } catch (const DatabaseError &e) {
            if (e.isConnectionLost())
                throw; // the label waits for its database (ImprimeEtiquetaAguardandoBanco)
            texto = e.message();
        } catch (const std::exception &e) {
            texto = QString::fromUtf8(e.what());
        } catch (const Abortado &) {
        }
        mensagem(QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r") +
                     textoLayout(layout.value(QStringLiteral("ID_LAYOUT_EXP")).toDouble()) +
                     QStringLiteral(" - ") + layout.value(QStringLiteral("DESCRICAO")).toString() +
                     QStringLiteral("!\r\r") + texto,
                 9, true);
        impressa = false;
        // Keeps a partly written file from being sent below.
        arquivoPronto = false;
    }

    // Sent only once closed, so the spool or port reads the whole content. Both calls report
    // success as 0, and the send is recorded only then.
    if (arquivoPronto) {
        const int resultado =
            etiqueta.usaSpoolImpressora
                ? ImprimeArquivoSpool(arquivo.fileName(), QString())
                : ImprimeArquivoPorta(arquivo.fileName(), etiqueta.portaImpressora);
        impressa = resultado == 0;
        if (impressa)
            registraEnvio();
    }
    // Still open only when an error interrupted the writing; it is closed first because some
    // platforms refuse to remove an open file.
    if (arquivo.isOpen())
        arquivo.close();
    if (!arquivo.fileName().isEmpty() && QFile::exists(arquivo.fileName()))
        QFile::remove(arquivo.fileName());
    // A member, not a local: left true, it would send the next label down the direct route even
    // without a U field.
    Impressaodll = false;
    // 12. always, once the label went: a stamp that fails does not cost the box its label
    if (idLayout != 0)
        MarcaUsoLayout(dataBaseNameThread, idLayout);
    return impressa;
}
