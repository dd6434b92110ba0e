/*
 * Maps a model name to a simulated printer object. The models named here are each built over a
 * register from SharedRegister, so printers created again for the same model within a run work on
 * one register and its state. Other models go to CreateFiscalSimulator and touch no register here.
 */
#include "fiscal/RegisterSimulators.h"

#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "fiscal/ArticleModels.h"
#include "fiscal/IksModel.h"
#include "fiscal/Mariya301Model.h"
#include "fiscal/Mini500Model.h"
#include "fiscal/MiniFP54Model.h"
#include "fiscal/MiniFpModels.h"

#include <map>
#include <memory>

TFiscalRegister &SharedRegister(const QString &model)
{
    static std::map<QString, std::unique_ptr<TFiscalRegister>> registers;
    // Indexing inserts an empty pointer for a model not seen before, and that null marks first
    // use. The register sits on the heap, so references already handed out stay valid as the map
    // grows.
    auto &reg = registers[model];
    if (!reg) {
        reg = std::make_unique<TFiscalRegister>(model);
        reg->tapeFile = ProgramFile(QStringLiteral("fiscal-tape-") + model + QStringLiteral(".txt"));
        // Its memory outlives the program, as a register's does: a receipt printed just before a crash is
        // still on it at the next start.
        reg->stateFile = ProgramFile(QStringLiteral("fiscal-state-") + model + QStringLiteral(".dat"));
        // Runs after stateFile is set, so the load has this model's own path.
        reg->loadState();
    }
    return *reg;
}

std::unique_ptr<IFiscalPrinter> CreateRegisterSimulator(const QString &model)
{
    if (model == QLatin1String("IKS"))
        return std::make_unique<TIksObject>(SharedRegister(model));
    if (model == QLatin1String("Mini500"))
        return std::make_unique<TMini500Object>(SharedRegister(model));
    if (model == QLatin1String("MiniFP"))
        return std::make_unique<TMiniFpObject>(SharedRegister(model));
    if (model == QLatin1String("MiniFP4"))
        return std::make_unique<TMiniFp4Object>(SharedRegister(model));
    if (model == QLatin1String("FPU550"))
        return std::make_unique<TFpu550Object>(SharedRegister(model));
    if (model == QLatin1String("Elite777"))
        return std::make_unique<TElite777Object>(SharedRegister(model));
    if (model == QLatin1String("Mariya301"))
        return std::make_unique<TMariya301Object>(SharedRegister(model));
    if (model == QLatin1String("MiniFP54"))
        return std::make_unique<TMiniFp54Object>(SharedRegister(model), Settings::FiscalReportCode);
    // The comparisons are case-sensitive: "iks" ends up here, not at TIksObject.
    return CreateFiscalSimulator(model);
}
