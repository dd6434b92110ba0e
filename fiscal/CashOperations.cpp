#include "fiscal/CashOperations.h"

#include "core/CashWindowHost.h"
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalReceiptService.h"

namespace CashOperations
{

OrderResult PrintCashOrder(int id, double sumIn, TCashView view)
{
    if (id <= 0)
        return OrderResult::NotNeeded;
    if (view == TCashView::Employees)
        return CashWindowHost().printReport(GetMessageText(1113), id) ? OrderResult::ReportPrinted
                                                                      : OrderResult::NoReport;
    auto *service = dynamic_cast<TFiscalReceiptService *>(&FiscalReceipt());
    if (!service)
        return OrderResult::NotNeeded;
    const bool toSale = view == TCashView::Cards || sumIn > 0;
    switch (service->printCashOrder(id, toSale)) {
    case FiscalOutcome::Printed:
        return OrderResult::Printed;
    case FiscalOutcome::Failed:
        return OrderResult::Failed;
    default:
        return OrderResult::NotNeeded;
    }
}

void CloseWorkDay(int workDayId)
{
    TUnitOfWork uow;
    uow.Exec(QStringLiteral("update jrn_work_days set date_stop = 'now' where id = ") +
             QString::number(workDayId));
    uow.Commit();
}

} // namespace CashOperations
