#pragma once

#include "Variant.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <optional>

// The small database questions every part of the module asks. Each call runs its own
// query on "Data_Base" and keeps no state, so any thread may call them.

QDateTime DataServidor();
Variant EmpresaAtual();
QString UsuarioAtual();
QString NomeEmpresa(double codigoEmpresa);
std::optional<QImage> LogotipoEmpresa();

// Table, column and key-column names are constants of the calling code, never input.
Variant BuscaCampo(const QString &tabela, const QString &campo, const QString &campoChave,
                   const Variant &valorChave, const QString &condicaoExtra = {});
Variant BuscaConfiguracao(const QString &campo);
double ProximoSequencial(const QString &nomeSequencia);

void LimpaClausulaIn(int chave);
void InsereClausulaIn(int chave, const Variant &valor);

QString TerminalAtual();
// The layout's date of use, written at most once a minute per layout by this process.
void MarcaUsoLayout(const QString &databaseName, double idLayout);
QString HexParaUnicode(const QByteArray &hex);
