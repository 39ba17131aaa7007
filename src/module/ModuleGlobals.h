#pragma once

#include <QPointer>

class TDataModule_Library;
class TF_ProducaoAutomatizada;

// The module-wide objects, created at module load and released by LibExit. The error
// dialog F_Erro is declared with its class (TF_Erro.h).
extern TDataModule_Library *DataModule_Library;

// The station screen most recently opened; the reading thread finds its screen here.
// Clears itself when the screen is destroyed.
extern QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;
