/*
 * Shows the discount rules on two tabs, one grid for rules by time and one for ranges of the check
 * sum, each on its own data set that commits by itself. The constructor only prepares the SQL,
 * columns and handlers; the data is opened when the window is shown and closed when it closes. The
 * time rules pass through a filter that rebuilds their query, so each change of filter closes and
 * reopens that data set, while the sum ranges stay open.
 */
#include "dictionaries/DictDiscounts.h"

#include "core/UiServices.h"
#include "uikit/eDbGrid.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

// Surrounding spaces are ignored, but both parts need two digits: "09:30" passes, while "9:30",
// "24:00" and an empty text fail. The fixed width matters because times compared as text sort
// correctly only when they are equally long.
bool IsDiscountTime(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    return re.match(text.trimmed()).hasMatch();
}

TDictDiscountsFrm::TDictDiscountsFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("DictDiscountsFrm"));
    setWindowTitle(QStringLiteral("Настройка скидок"));
    resize(1000, 560);
    // Left joins keep the rules that leave a reference empty. The aliases given to the joined
    // names must match the field names of the grid columns below.
    qrTimeDiscounts.setSelectSQL(QStringLiteral(
        "select d.*, cc.name as category_name, tp.name as type_price_name, w.name as wallet_name, "
        "g.name as grp_name from dict_time_discounts d left join dict_partners cc on cc.id=d.client_category "
        "left join dict_types_prices tp on tp.id=d.type_price_id left join dict_wallets w on "
        "w.id=d.wallet_id "
        "left join dict_groups g on g.id=d.grp_id order by d.date_start, d.time_from"));
    // A rule with no end date counts as current, and one that ends today is still listed while one
    // that ended yesterday is not. The start date is not tested, so rules that have yet to begin
    // appear as well.
    qrTimeDiscounts.Conditions.Add(QStringLiteral("on_date_stop"),
                                   QStringLiteral("((d.date_stop is null)or(d.date_stop>=:today))"), true);
    qrTimeDiscounts.AutoCommit = true;
    qrSumDiscounts.setSelectSQL(
        QStringLiteral("select s.*, tp.name as type_price_name from dict_sum_diap_discounts s "
                       "left join dict_types_prices tp on tp.id=s.type_price_id "
                       "order by s.summa_from"));
    qrSumDiscounts.AutoCommit = true;

    auto *root = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    root->addWidget(tabs);

    auto *timePage = new QWidget(tabs);
    auto *timeLay = new QVBoxLayout(timePage);
    auto *bar = new QHBoxLayout;
    auto *rg = new QGroupBox(QStringLiteral("фильтр"), timePage);
    auto *rgLay = new QHBoxLayout(rg);
    rbCurrent = new QRadioButton(QStringLiteral("действующие"), rg);
    rbAll = new QRadioButton(QStringLiteral("все"), rg);
    rbCurrent->setChecked(true);
    rgLay->addWidget(rbCurrent);
    rgLay->addWidget(rbAll);
    bar->addWidget(rg);
    bar->addStretch();
    auto *close1 = new QPushButton(QStringLiteral("Закрыть"), timePage);
    bar->addWidget(close1);
    timeLay->addLayout(bar);
    grTimeDiscounts = new TeDBGrid(timePage);
    grTimeDiscounts->setObjectName(QStringLiteral("grTimeDiscounts"));
    grTimeDiscounts->iniFileName = QStringLiteral("-");
    grTimeDiscounts->AddColumn(QStringLiteral("DATE_START"), QStringLiteral("Дата|начала"), 90);
    grTimeDiscounts->AddColumn(QStringLiteral("DATE_STOP"), QStringLiteral("Дата|окончания"), 90);
    grTimeDiscounts->AddColumn(QStringLiteral("TIME_FROM"), QStringLiteral("Время|начала"), 60);
    grTimeDiscounts->AddColumn(QStringLiteral("TIME_TO"), QStringLiteral("Время|окончания"), 70);
    TeColumn *days =
        grTimeDiscounts->AddColumn(QStringLiteral("DAYS_OF_WEEK"), QStringLiteral("Дни|недели"), 170);
    days->EditAttr |= EditAttr::FlagSet;
    days->PickList = {QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"), QStringLiteral("Чт"),
                      QStringLiteral("Пт"), QStringLiteral("Сб"), QStringLiteral("Вс")};
    grTimeDiscounts->AddColumn(QStringLiteral("DISCOUNT"), QStringLiteral("Скидка"), 60);
    grTimeDiscounts->FieldProps(QStringLiteral("DISCOUNT")).DisplayFormat = QStringLiteral("#####0.00#");
    // The references are chosen in their own dictionary windows; the grid shows their names.
    struct DiscountRef {
        const char *field, *title, *source, *table;
        int picker;
    };
    // Each entry gives the name shown, its title, the field holding the id, the table and the
    // picker number of the dictionary window. The order matters: the sum grid takes the price
    // category by its index, 1.
    const DiscountRef timeRefs[] = {
        {"CATEGORY_NAME", "Категория клиентов", "CLIENT_CATEGORY", "DICT_PARTNERS", 17},
        {"TYPE_PRICE_NAME", "Категория цены", "TYPE_PRICE_ID", "DICT_TYPES_PRICES", 13},
        {"WALLET_NAME", "Касса", "WALLET_ID", "DICT_WALLETS", 14},
        {"GRP_NAME", "Группа товаров/услуг", "GRP_ID", "DICT_GROUPS", 4},
    };
    // Shared by both grids. The titles hold Cyrillic text and so go through fromUtf8;
    // QLatin1String would garble them, and is fit only for the ASCII field and table names.
    auto refColumn = [](TeDBGrid *grid, const DiscountRef &r, int width) {
        TeColumn *c = grid->AddColumn(QLatin1String(r.field), QString::fromUtf8(r.title), width);
        c->EditAttr |= EditAttr::Lookup | EditAttr::RefWindow;
        c->SourceField = QLatin1String(r.source);
        c->RefDescr.TableName = QLatin1String(r.table);
        c->RefDescr.KeyFields = QStringLiteral("ID");
        c->RefDescr.ResultField = QStringLiteral("NAME");
        c->RefDescr.RefObjId = r.picker;
    };
    for (const DiscountRef &r : timeRefs)
        refColumn(grTimeDiscounts, r, 110);
    // A time the rules compare as text must be a real one: "99:99" would never apply.
    grTimeDiscounts->OnTestVal = [](TeDBGrid *, const QString &field, const QVariant &v) {
        // Returning true accepts the value, so every field other than the two times passes
        // unchecked. The comparison ignores case, so the spelling of the field name does not
        // matter.
        if (field.compare(QLatin1String("TIME_FROM"), Qt::CaseInsensitive) != 0 &&
            field.compare(QLatin1String("TIME_TO"), Qt::CaseInsensitive) != 0)
            return true;
        // An empty value does not match the pattern either, so a time cleared by the user is
        // refused with the same message.
        if (IsDiscountTime(v.toString()))
            return true;
        ShowError(QStringLiteral("Время задается от 00:00 до 23:59"));
        return false;
    };
    grTimeDiscounts->SetDataSet(&qrTimeDiscounts);
    grTimeDiscounts->Loaded();
    timeLay->addWidget(grTimeDiscounts, 1);
    tabs->addTab(timePage, QStringLiteral("Скидки по времени"));

    auto *sumPage = new QWidget(tabs);
    auto *sumLay = new QVBoxLayout(sumPage);
    auto *close2 = new QPushButton(QStringLiteral("Закрыть"), sumPage);
    sumLay->addWidget(close2, 0, Qt::AlignRight);
    grSumDiscounts = new TeDBGrid(sumPage);
    grSumDiscounts->setObjectName(QStringLiteral("grSumDiscounts"));
    grSumDiscounts->iniFileName = QStringLiteral("-");
    grSumDiscounts->AddColumn(QStringLiteral("SUMMA_FROM"), QStringLiteral("Сумма от"), 100);
    grSumDiscounts->AddColumn(QStringLiteral("SUMMA_TO"), QStringLiteral("Сумма до"), 100);
    grSumDiscounts->AddColumn(QStringLiteral("DISCOUNT"), QStringLiteral("Скидка"), 80);
    TeColumn *kind =
        grSumDiscounts->AddColumn(QStringLiteral("DISCOUNT_TYPE"), QStringLiteral("Тип скидки"), 140);
    kind->EditAttr |= EditAttr::PickList;
    kind->PickList = {QStringLiteral("Накопительно"), QStringLiteral("Рекомендательно")};
    // Index 1 is the price category, the only reference that the sum query joins.
    refColumn(grSumDiscounts, timeRefs[1], 140);
    for (const char *f : {"SUMMA_FROM", "SUMMA_TO", "DISCOUNT"})
        grSumDiscounts->FieldProps(QLatin1String(f)).DisplayFormat = QStringLiteral("######0.00#");
    grSumDiscounts->SetDataSet(&qrSumDiscounts);
    grSumDiscounts->Loaded();
    sumLay->addWidget(grSumDiscounts, 1);
    tabs->addTab(sumPage, QStringLiteral("Скидки по суммам"));

    // One connection is enough: the two buttons exclude each other, so choosing either one toggles
    // rbCurrent. Connecting rbAll too would reopen the rules twice. The button was checked before
    // this point, so building the window does not run the filter.
    connect(rbCurrent, &QRadioButton::toggled, this, [this] { rgFilterClick(); });
    connect(close1, &QPushButton::clicked, this, &QWidget::close);
    connect(close2, &QPushButton::clicked, this, &QWidget::close);
}

// The order counts: the condition is switched and applied while the data set is closed, and the
// date is set only after the SQL has been rebuilt and before it is opened.
void TDictDiscountsFrm::rgFilterClick()
{
    qrTimeDiscounts.Close();
    qrTimeDiscounts.Conditions.ByName(QStringLiteral("on_date_stop")).Enabled = rbCurrent->isChecked();
    qrTimeDiscounts.ApplyConditions();
    // The parameter appears only in the date condition, so with "все" chosen the query need not
    // have it; the test covers that case. The date is taken afresh at each reopening.
    if (TFibParam *p = qrTimeDiscounts.ParamByName(QStringLiteral("today")))
        p->setValue(Clock().now().date());
    qrTimeDiscounts.Open();
}

// The sum ranges are opened only if they are closed, but the time rules are reopened at each show,
// so the filter works with the current date.
void TDictDiscountsFrm::FormShow()
{
    if (!qrSumDiscounts.Active())
        qrSumDiscounts.Open();
    rgFilterClick();
    grTimeDiscounts->setFocus();
}

void TDictDiscountsFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    FormShow();
}

// Closing both data sets makes FormShow read the sum ranges again at the next show, instead of
// finding them still active.
void TDictDiscountsFrm::closeEvent(QCloseEvent *e)
{
    qrTimeDiscounts.Close();
    qrSumDiscounts.Close();
    TeForm::closeEvent(e);
}
