/*
 * Defines the module-wide pointers, both null until something is assigned.
 */
#include "ModuleGlobals.h"

TDataModule_Library *DataModule_Library = nullptr;
QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;
