/*
 * Turns a label request into the list of named, typed values that a layout's SQL asks for.
 * montaParametrosPadrao goes through a fixed series of names, keeps those the SQL uses and works
 * out each value only then, from the request or, for a few names, from a look-up. The layout type
 * decides which names are offered and how some values are converted. The records end up in a
 * TParametrosEtiquetaList, which owns them and finds them by name. valorComoTexto writes values in
 * the plant's format and also serves here to tell an empty value from a filled one.
 */
#include "TParametrosEtiqueta.h"

#include "PlantLocale.h"
#include "TEtiqueta.h"
#include "U_KORVA.h"

#include <cmath>
#include <functional>

int TParametrosEtiquetaList::Add(TParametrosEtiqueta parametro)
{
    // Each record has its own allocation, so a pointer got from Items or Params stays good while
    // later additions make the vector grow. Names are not checked for duplicates: with two of the
    // same name, Params finds the earlier one.
    m_items.push_back(std::make_unique<TParametrosEtiqueta>(std::move(parametro)));
    return int(m_items.size()) - 1;
}

// The pointer still belongs to the list and dies with it. Test it for null before use, since a
// name the layout's SQL does not hold is never added by montaParametrosPadrao.
PParametrosEtiqueta TParametrosEtiquetaList::Params(const QString &nome) const
{
    const QString procurado = nome.toUpper();
    for (const auto &item : m_items) {
        if (item->nome.toUpper() == procurado)
            return item.get();
    }
    return nullptr;
}

// Null is handled first, then the two types with a plant format; integers, strings and the rest go
// through toString unchanged.
QString valorComoTexto(const Variant &valor)
{
    if (valor.isNull())
        return {};
    if (valor.typeId() == QMetaType::QDateTime) {
        // Midnight stands for "no time given": 5 March at 00:00 gives the date alone, at 00:01 the
        // date and the time.
        const QDateTime d = valor.toDateTime();
        return d.time() == QTime(0, 0) ? formatShortDate(d.date()) : formatDateTime(d);
    }
    // the plant's decimal comma, no group separator
    if (valor.typeId() == QMetaType::Double) {
        // Fifteen significant digits drop binary noise, so 0.1 + 0.2 gives 0,3 and 12.50 gives
        // 12,5. From 1e15 on, the 'g' form would give 1e+15, hence the switch to 'f' at exactly
        // that limit.
        const double v = valor.toDouble();
        // whole digits past the 15 significant ones are written out, never as an exponent
        return (std::abs(v) >= 1e15 ? QString::number(v, 'f', 0) : QString::number(v, 'g', 15))
            .replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return valor.toString();
}

namespace {

// An invalid date becomes an unassigned value, which valorComoTexto shows as empty text.
Variant dataHora(const QDateTime &d)
{
    return d.isValid() ? Variant(d) : Variant();
}

// A request field that may be unassigned, as a number: unassigned is 0.
Variant comoNumero(const Variant &v)
{
    return v.isValid() ? Variant(v.toDouble()) : Variant(0.0);
}

} // namespace

// Records are added in the order of the calls below, not in the order the SQL names them, so match
// them by name and not by position. The list is not cleared first.
void montaParametrosPadrao(TParametrosEtiquetaList &lista, const TEtiqueta &etq,
                           const QStringList &nomesNoSql, TipoLayout tipo,
                           const QString &databaseName)
{
    Q_UNUSED(databaseName); // the module's one connection; the look-ups below use it
    const bool zpl = tipo == TipoLayout::ZPL;
    // Whole names are compared, so a SQL that uses PESO_BRUTO does not bring in PESO.
    auto usa = [&](const char *nome) {
        return nomesNoSql.contains(QString::fromLatin1(nome), Qt::CaseInsensitive);
    };
    // The value is computed only for a parameter the SQL uses: some cost a query.
    auto adiciona = [&](const char *nome, unsigned char tipoDados,
                        const std::function<Variant()> &valor) {
        // The value is computed here, before adiciona returns, so the lambdas below can capture
        // the request by reference.
        if (usa(nome))
            lista.Add({QString::fromLatin1(nome), valor(), tipoDados});
    };
    // The company comes from the production line when the request has one: first the value already
    // in the request, then a look-up by the line's id. Without a line, a ZPL layout takes the
    // request's own company at once.
    auto empresa = [&]() -> Variant {
        Variant v;
        if (etq.idLinhaProducao != 0 && !etq.empresaDaLinha.isNull())
            v = etq.empresaDaLinha;
        else if (etq.idLinhaProducao != 0)
            v = BuscaCampo(QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"),
                           QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("ID_LINHA_PRODUCAO"),
                           etq.idLinhaProducao);
        else if (zpl)
            return etq.codigoEmpresa;
        // A fixed-width layout falls back to the request's company whenever the line gave nothing,
        // and this is also its path when there is no line. A ZPL layout keeps the line's empty
        // result.
        if (!zpl && valorComoTexto(v).isEmpty())
            v = etq.codigoEmpresa;
        return v;
    };

    adiciona("ID_LOTE_ENTRADA", ftFloat, [&] { return etq.idLoteEntrada; });
    adiciona("NUMERO_CAIXA", ftString, [&] { return Variant(etq.numeroCaixa); });
    adiciona("ID_IDIOMA", ftFloat, [&] { return etq.idIdioma; });
    // The station is found by its name, upper-cased on both sides so that case does not matter.
    // ZPL binds the id as the database gave it, fixed-width its text.
    adiciona("MAQUINA", ftString, [&] {
        const Variant maquina = BuscaCampo(
            QStringLiteral("KORVA_PCP.PARAMETRO_BALANCA"), QStringLiteral("ID_PARAMETRO_BALANCA"),
            QStringLiteral("upper(ESTACAO)"), TerminalAtual().toUpper());
        return zpl ? maquina : Variant(valorComoTexto(maquina));
    });
    adiciona("DATA_IMPRESSA", ftDateTime, [&] { return dataHora(etq.dataImpressa); });
    adiciona("DATA_PRODUCAO", ftDateTime, [&] { return dataHora(etq.dataProducao); });
    if (zpl)
        adiciona("DATA", ftDateTime, [&] { return dataHora(etq.dataProducao); });
    // The same net weight as PESO_LIQUIDO, under a second name.
    adiciona("PESO", ftFloat, [&] { return Variant(etq.pesoLiquido); });
    adiciona("NUMERO_LOTE", ftFloat, [&] { return Variant(etq.numeroLote); });
    adiciona("DATA_VALIDADE", ftDateTime, [&] {
        // a fixed-width layout binds the date alone
        if (!zpl && etq.dataValidade.isValid())
            return Variant(QDateTime(etq.dataValidade.date(), QTime(0, 0)));
        return dataHora(etq.dataValidade);
    });
    adiciona("QUANTIDADE", ftFloat, [&] { return Variant(double(etq.qtdPC)); });
    adiciona("CODIGO_PRODUTO", ftString, [&] { return Variant(etq.codigoProduto); });
    adiciona("TARA_CAIXA", ftFloat, [&] { return Variant(etq.taraCaixa); });
    adiciona("TARA_EMBALAGEM", ftFloat, [&] { return Variant(etq.taraEmbalagem); });
    adiciona("PESO_BRUTO", ftFloat, [&] { return Variant(etq.pesoBruto); });
    adiciona("PESO_LIQUIDO", ftFloat, [&] { return Variant(etq.pesoLiquido); });
    adiciona("SEQUENCIAL_PRODUTO", ftFloat, [&] { return Variant(etq.sequencialProduto); });
    // Both names share one routine. It runs once for each name the SQL uses, and so may its
    // look-up.
    adiciona("CODIGO_EMPRESA", ftFloat, empresa);
    adiciona("EMPRESA", ftFloat, empresa);
    adiciona("CLIENTE", ftFloat, [&] { return etq.codigoCliente; });
    adiciona("CODIGO_FABRICA", ftString, [&] { return Variant(etq.codigoFabricaCodBar); });
    adiciona("PRODUTO_SIMILAR", ftString, [&] {
        return zpl ? etq.codigoProdutoSimilar : Variant(valorComoTexto(etq.codigoProdutoSimilar));
    });
    // An unassigned value stays unassigned for ZPL but becomes 0 for fixed-width;
    // ID_CARCACA_PESAGEM follows the same rule.
    adiciona("SEQUENCIAL_PRODUTO_SIMILAR", ftFloat, [&] {
        return zpl ? etq.sequencialProdutoSimilar : comoNumero(etq.sequencialProdutoSimilar);
    });
    adiciona("ID_CARCACA_PESAGEM", ftFloat,
             [&] { return zpl ? etq.idCarcacaPesagem : comoNumero(etq.idCarcacaPesagem); });
    adiciona("CRACHA", ftString, [&] { return Variant(etq.cracha); });
    adiciona("DATA_ABATE", ftDateTime, [&] { return etq.dataAbate; });
    // The company of the connection, which may differ from the line's or the request's company
    // above.
    adiciona("EMPRESA_CONECTADA", ftFloat, [&] { return EmpresaAtual(); });
    adiciona("ID_PALLET", ftFloat, [&] { return etq.idPallet; });
    adiciona("ID_GANCHEIRA", ftFloat, [&] { return etq.idGancheira; });
    adiciona("BANDA", ftInteger, [&] { return Variant(etq.banda); });
    if (zpl) {
        adiciona("RASTREABILIDADE", ftString, [&] { return Variant(etq.rastreabilidade); });
        adiciona("ID_TABELA_PCP", ftFloat, [&] { return etq.idTabelaPcp; });
        adiciona("ID_ITEM_TABELA_PCP", ftFloat, [&] { return etq.idItemTabelaPcp; });
    }
}
