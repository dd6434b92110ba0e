#pragma once

#include "fiscal/FiscalDevices.h"
#include "fiscal/FiscalRegister.h"

// The simulated register of this process for a model (one per model, created on first use; its tape also
// goes to "fiscal-tape-<model>.txt" in the program's folder, its memory to "fiscal-state-<model>.dat").
TFiscalRegister &SharedRegister(const QString &model);
// The simulator class of the running program: the models built on the simulated register answer as their
// register does; the others keep the recording simulators.
std::unique_ptr<IFiscalPrinter> CreateRegisterSimulator(const QString &model);
