// The lookup editor over a 100,000-row reference table: finding the row of a typed name, beside the
// same "starting with" statement run through the data layer, and opening the choice grid filtered
// by a typed start.
//   QT_QPA_PLATFORM=offscreen build/benchmarks/bench_lookup
#include "core/PrgSettings.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eEdit.h"

#include <QApplication>
#include <QDialog>
#include <benchmark/benchmark.h>

namespace
{
// Times a lookup editor finding and listing rows of a reference table by the start of a name. The
// table is made on the first call and kept until the program ends. Form sets up an editor bound to
// it; one run resolves a full name to its key, another sends a like statement straight through the
// data layer, and the last opens the choice dialog, which a hook answers in place of a user.
TempDatabase &database()
{
    static TempDatabase *t = [] {
        auto *db = new TempDatabase;
        db->exec("CREATE TABLE T_REF (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), CODE VARCHAR(12));\n"
                 "SET TERM ^ ;\n"
                 "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                 "  WHILE (I < 100000) DO BEGIN\n"
                 "    INSERT INTO T_REF VALUES (:I, 'Позиция ' || :I, 'C' || :I);\n"
                 "    I = I + 1;\n"
                 "  END\n"
                 "END^\n"
                 "SET TERM ; ^\n");
        return db;
    }();
    return *t;
}

struct Form {
    QWidget win;
    TeEdit *ed;
    Form()
    {
        database();
        // The typed texts begin with a small letter and the stored names with a capital, so the
        // search has to ignore case.
        Settings::CaseSensitive = 0;
        win.resize(400, 100);
        ed = new TeEdit(&win);
        ed->setGeometry(10, 10, 250, 24);
        ed->EditAttr = EditAttr::Lookup;
        ed->RefDescr.TableName = "T_REF";
        ed->RefDescr.KeyFields = "ID";
        ed->RefDescr.ResultField = "NAME,CODE";
        // Called once the reference table, key and result fields are set.
        ed->Loaded();
        win.show();
        QCoreApplication::processEvents();
    }
};

// The ids end at 99999, so no longer number starts with these digits and exactly one row matches.
const QString kTyped = QStringLiteral("позиция 99999");

void BM_TestValByName(benchmark::State &state)
{
    Form f;
    for (auto _ : state) {
        if (!f.ed->TestVal(kTyped) || f.ed->RefDescr.KeyValue != "99999")
            state.SkipWithError("row not found");
    }
}
BENCHMARK(BM_TestValByName)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SameStatementThroughDataLayer(benchmark::State &state)
{
    database();
    for (auto _ : state) {
        TeFIBQuery q;
        // Both sides are in capitals, the column through upper() and the parameter through
        // toUpper(). The table has no index on upper(NAME), so the names have to be read through.
        q.setSQL("select ID,NAME,CODE from T_REF where (upper(NAME) starting with :par) order by NAME");
        q.ParamByName("par")->setValue(kTyped.toUpper());
        q.ExecQuery();
        if (q.Eof() || q.Fields(0)->asInteger() != 99999)
            state.SkipWithError("row not found");
        q.Next();
        q.Close();
    }
}
BENCHMARK(BM_SameStatementThroughDataLayer)->Unit(benchmark::kMillisecond)->Iterations(20);

// "позиция 1234" starts 11 names: the choice grid opens over them (and is closed at once).
void BM_OpenFilteredChoiceGrid(benchmark::State &state)
{
    Form f;
    int rows = 0;
    // The hook is static and captures the local rows by reference, so it must be reset before this
    // function returns. If the dataset is not found by its name, rows keeps its value.
    TeEdit::ExecHook = [&](QDialog *dlg) {
        if (auto *g = dlg->findChild<QObject *>("pFibDataSet1"))
            rows = static_cast<TeFibDataSet *>(g)->RecordCount();
        return int(QDialog::Rejected);
    };
    for (auto _ : state) {
        // The matches are 1234 itself and 12340 to 12349, hence 11.
        f.ed->setText("позиция 1234");
        // Set after the text, because setText on a Qt line edit clears the modified flag.
        f.ed->setModified(true);
        f.ed->EditButtonClick(false);
    }
    TeEdit::ExecHook = nullptr;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenFilteredChoiceGrid)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

int main(int argc, char **argv)
{
    // Applies only when the variable is unset or empty, and must precede QApplication, which reads
    // it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
