#pragma once

#include <QMetaType>
#include <QString>

// One field of a fixed-width layout, as its definition row gives it.
struct CampoLayoutFixo
{
    int ordemRegistro = 0;     // record (output line) number
    bool registroFixo = false; // the record pads its fields to their width
    QString tipo;              // "V" column value, "U" column of hexadecimal UTF-16, else constant
    QString conteudo;          // column name, or the constant text
    QString tamanho;           // width, as written
    QString formato;           // TO_CHAR format model
    bool eliminaEspacoVazio = false;
};

// The select item of one field. `tipoColuna` is the type of the layout SQL's column named
// by a "V" or "U" field (ignored for constants); `coluna` its name as the database gave it
// (Query::sourceFieldName). Empty when the column's type takes no item.
QString itemSelecao(const CampoLayoutFixo &campo, QMetaType::Type tipoColuna,
                    const QString &coluna);
