#pragma once

#include "Variant.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct TEtiqueta;

// Field-type codes of a label parameter (the numbering the operator sees in messages).
enum TipoDados : unsigned char { ftString = 1, ftInteger = 3, ftFloat = 6, ftDateTime = 11 };

// One label parameter: a name of the layout's SQL, its value and the type it binds as.
struct TParametrosEtiqueta
{
    QString nome;
    Variant valor;
    unsigned char tipoDados = ftString;
};
using PParametrosEtiqueta = TParametrosEtiqueta *;

// The parameters offered to a layout's SQL; owns its records.
class TParametrosEtiquetaList
{
public:
    int Add(TParametrosEtiqueta parametro); // returns its index
    PParametrosEtiqueta Items(int index) const { return m_items.at(size_t(index)).get(); }
    // First record whose name equals `nome`, both upper-cased; null when none.
    PParametrosEtiqueta Params(const QString &nome) const;
    int Count() const { return int(m_items.size()); }

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> m_items;
};

// Which layout the parameters are built for: ZPL layouts get the full standard list;
// fixed-width layouts a list with their own differences (no DATA, RASTREABILIDADE,
// ID_TABELA_PCP, ID_ITEM_TABELA_PCP; the validity date without its time; the similar
// product's fields converted).
enum class TipoLayout { ZPL, LarguraFixa };

// The standard label parameters of a request, each added only when `nomesNoSql` (the
// parameter names of the layout's own SQL) holds its name, compared without regard to
// case. Reads the station's scale row, the line's company and the connection's company
// on `databaseName` when the SQL asks for them.
void montaParametrosPadrao(TParametrosEtiquetaList &lista, const TEtiqueta &etq,
                           const QStringList &nomesNoSql, TipoLayout tipo,
                           const QString &databaseName);

// A value as text, for messages and markers: empty for null, dates dd/mm/yyyy (with the
// time when it is not midnight), numbers with the plant's decimal comma.
QString valorComoTexto(const Variant &valor);
