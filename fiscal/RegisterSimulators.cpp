#include "fiscal/RegisterSimulators.h"

#include "core/ProgramFolder.h"
#include "fiscal/IksModel.h"

#include <map>
#include <memory>

TFiscalRegister &SharedRegister(const QString &model)
{
    static std::map<QString, std::unique_ptr<TFiscalRegister>> registers;
    auto &reg = registers[model];
    if (!reg) {
        reg = std::make_unique<TFiscalRegister>(model);
        reg->tapeFile = ProgramFile(QStringLiteral("fiscal-tape-") + model + QStringLiteral(".txt"));
        // Its memory outlives the program, as a register's does: a receipt printed just before a crash is
        // still on it at the next start.
        reg->stateFile = ProgramFile(QStringLiteral("fiscal-state-") + model + QStringLiteral(".dat"));
        reg->loadState();
    }
    return *reg;
}

std::unique_ptr<IFiscalPrinter> CreateRegisterSimulator(const QString &model)
{
    if (model == QLatin1String("IKS"))
        return std::make_unique<TIksObject>(SharedRegister(model));
    return CreateFiscalSimulator(model);
}
