#pragma once

#include "core/eForms.h"
#include "uikit/eCubeData.h"

class TFibDatabase;
class TeFibDataSet;
class TeDBGrid;
class QCheckBox;
class QComboBox;
class QListWidget;
class QTableWidget;
class QTabWidget;
class QToolButton;
class QChartView;

// The cube viewer ("Аналитика данных"): a cross-table and a bar chart over the rows of a report's first
// query. Field captions are kept per query in REP_QRY_COLUMNS, layouts ("schemes") per report in
// REP_SLICES as JSON.
class TfmCube : public TeForm
{
    Q_OBJECT
public:
    explicit TfmCube(QWidget *parent = nullptr);
    ~TfmCube() override;

    // False when the saved query qryId has no row.
    bool InitCube(TFibDatabase *db, int repId, int qryId, TeFibDataSet *ds);

    // Applies the layout of the current scheme row (none: the empty layout).
    void qrSlicesAfterScroll();
    // Stores the current layout into the current scheme row; nothing when there is none.
    void fcGrid1SaveScheme();
    // A REP_QRY_COLUMNS row for every field that has none.
    void btCreaColumnsClick();

    void setLayout(const TCubeLayout &layout); // shows it in the choosers and pivots
    TCubeLayout currentLayout() const;
    const TCubeResult &result() const { return m_result; }
    const TCubeData &data() const { return m_data; }
    void Rebuild(); // pivots the rows by the choosers

    int RepId = 0;
    int QryId = 0;
    TeFibDataSet *qrSlices, *qrQryColumns;
    TeDBGrid *grSlices = nullptr, *grQryColumns = nullptr;
    QCheckBox *cbAllFields = nullptr;
    QToolButton *btCreaColumns = nullptr, *btSaveScheme = nullptr;
    QListWidget *lsRows = nullptr, *lsCols = nullptr, *lsMeasures = nullptr, *lsFilter = nullptr;
    QComboBox *cbDatePart = nullptr, *cbAgg = nullptr, *cbFilterField = nullptr;
    QTableWidget *fcGrid1 = nullptr;
    QChartView *fcChart1 = nullptr;
    QTabWidget *pages = nullptr;

private:
    void fillChoosers();
    void fillFilterValues();
    void showResult();
    QString caption(const QString &field) const;

    TCubeData m_data;
    TCubeResult m_result;
    QMap<QString, QString> m_captions; // field -> caption
    std::map<QString, QStringList> m_filters;
    bool m_filling = false;
};
