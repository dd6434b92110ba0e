#pragma once

#include "core/FibDatabase.h"
#include "core/UiServices.h"
#include "exchange/TransportService.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class TSockSync;

// One dictionary of the download: the name sent to the server, the extra request attributes, the local
// table it is applied to, how (by key "id" or replacing the whole table) and the label text.
struct TSyncDictionary {
    QString request;
    QStringList extra; // "ws_id", "wallet"
    QString table;
    bool keyed;
    int labelId;
    QString downloadLabel;
    QString applyLabel;
};
const QVector<TSyncDictionary> &SyncDictionaries();

// One upload definition: the table, "select@marking statement" and the detail tables (";"-separated).
struct TUploadDefinition {
    QString table;
    QString definition;
    QString details;
};
const QVector<TUploadDefinition> &UploadDefinitions();

// A row of an upload select: its columns and values.
struct TSyncRow {
    QVector<FibColumnInfo> columns;
    QVector<QVariant> values;
    int indexOf(const QString &column) const;
};

// The text of one value of an uploaded row as the server expects it.
QString FormatSyncValue(const QVariant &value, FibFieldType type);
// The attributes of an "update_record" frame for a row: name="value" and a blank for each column.
QString FormatRowAttributes(const TSyncRow &row);

// A client set up from the settings (server, port, database, log, employee) with its database connection
// open. A port that is not a whole number raises before anything is sent.
std::unique_ptr<TSockSync> SetUpSyncClient();

bool DownloadDictionaries(IProgressWindow &window, TSockSync &client);
bool UpdateDictionaries();

bool SendChecks(bool interactive);
bool SendTableRows(TSockSync &client, const QString &tableName, const QString &definition,
                   const QString &details, int docId, bool commitEachRow, bool interactive);
bool SendRecord(TSockSync &client, const TSyncRow &row, const QString &tableName, bool interactive,
                const QString &details, const QString &markSql);
// Moves the id generators of the journal tables past every id of this database's range that the server or
// the local database holds. False when databaseId is out of range or a table was left unchanged.
bool ResetGenerators(int databaseId);

// The exchange service the shell and the administrator panel call (registered by app/).
// The exchange service the program registers: the socket exchange here, the transport runs of its base.
class TExchangeService : public TTransportService
{
public:
    void UpdateDictionaries() override;
    void SendChecks(bool report) override;
    void ResetGenerators(int databaseId) override;
    bool provides(const QString &operation) const override
    {
        return operation == QLatin1String("UpdateDictionaries") || operation == QLatin1String("SendChecks") ||
               operation == QLatin1String("ResetGenerators") ||
               operation == QLatin1String("RunTransportScript");
    }
};
