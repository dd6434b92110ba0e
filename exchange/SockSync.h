#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class TFibDatabase;
class TFibTransaction;
class TeFIBQuery;
class EAppError;

// One attribute of a row element of a reply document, in document order.
using TSyncAttribute = QPair<QString, QString>;
using TSyncAttributes = QList<TSyncAttribute>;

// Texts of the exchange ("DirectSync"), looked up in the localisation store.
QString SyncText(int id, const QString &defaultText);
// A count of bytes or rows as the exchange's messages write it ("536 870 912").
QString ByteCountText(qint64 n);

// The client of the central exchange server. Every request opens a TCP connection, sends one frame (STX, an
// XML element, a CRC-8 byte, ETX; windows-1251), reads the reply until the server closes the connection and
// disconnects. Replies to "get" commands are stored in data/<table>.txt beside the program (UTF-8 with a
// byte-order mark); other commands expect "OK". The client also holds the exchange's own connection to the
// local database, on which the downloaded dictionaries are applied and the sent checks are marked.
class TSockSync
{
public:
    static constexpr char STX = 0x02;
    static constexpr char ETX = 0x03;
    static constexpr int ConnectTimeoutMs = 5000;

    explicit TSockSync(QObject *owner = nullptr);
    ~TSockSync();
    TSockSync(const TSockSync &) = delete;
    TSockSync &operator=(const TSockSync &) = delete;

    // Opens the own database connection (sysdba, DbPassword, WIN1251) and starts its transaction
    // (read committed, record version, no wait). A failure is logged and shown; the caller goes on.
    void Init();

    void WriteLog(const QString &line);
    // The checksum byte of frame s whose length without its last byte is ln: CRC-8/MAXIM over the bytes
    // after the first up to ln-1, a result of 3 (the ETX code) given as 1.
    static quint8 CalcCRC(const QByteArray &s, int ln);
    static quint8 Crc8Maxim(const char *data, int len);
    // The request frame with its checksum.
    QByteArray BuildFrame(const QString &cmd, const QString &tableName, const QString &parameters) const;

    bool SendRequest(const QString &cmd, const QString &tableName, const QString &parameters);
    bool GetQueryResult(const QString &query);
    bool GetRowData(const QString &tableName, const QString &keyField, const QString &blobField,
                    const QString &photoId);

    // Applies the reply file of tableName (documentName: the file and element to read; empty: tableName).
    // keyField: the key column, "key;secondary", or empty; rewrite replaces the whole table. What it did is
    // left in LastOutcome for the caller's summary; the only message shown here is the ambiguous-keys
    // warning. True when every row of the reply was applied (a keyed table may have applied its other rows
    // when one was refused: see LastOutcome).
    bool UpdateTable(const QString &tableName, const QString &keyField, bool rewrite,
                     const QStringList &elementNames = {}, const QString &fileName = {});
    // Applies one row element of the current table; false when the row was refused (logged, and counted in
    // LastOutcome).
    bool HandleXmlRow(const TSyncAttributes &attributes);
    // A refusal of the database or of a row as the user is told it, in Russian.
    static QString RefusalText(const EAppError &e);

    // The reply file of a table name.
    static QString ReplyFileName(const QString &tableName);
    // Removes the reply files of these names (after they were applied, or when a run fails).
    static void RemoveReplyFiles(const QStringList &names);

    TFibDatabase *Db() const { return FDB.get(); }
    TFibTransaction *Tr() const { return FTr.get(); }
    QObject *Owner() const { return FOwner; }

    QString RemoteIP;
    QString LogFileName;
    QString LastError;
    int Port = 0;
    QString EmployeeID;
    QString DbName;
    QString DbPassword;
    int QryResult = 0;
    // A reply that stays silent this long (no byte) is an error while receiving.
    int ReadTimeoutMs = 30000;
    // A whole request (connect, send, the complete reply) ends within this, however the peer paces it.
    int RequestDeadlineMs = 120000;
    // Replies larger than this are refused as they arrive (a peer sending without end must not exhaust
    // memory); a price list of 100,000 rows takes about a tenth of it.
    qint64 MaxReplyBytes = qint64(64) * 1024 * 1024;
    // The reply files kept at once in the data folder may not grow past this together.
    qint64 MaxReplyFilesBytes = qint64(256) * 1024 * 1024;
    // A table's reply is refused while it is read once it holds more rows or attribute values than this
    // (each value is held in memory until the table is applied).
    qint64 MaxReplyRows = 1000000;
    qint64 MaxReplyValues = 8000000;
    // The exchange log keeps at most this many lines of one client's run (a hostile reply must not write a
    // line per row without end); the lines left out are counted in one line when the client goes. At
    // MaxLogBytes the log becomes "sync_log.txt.1" (two older files kept).
    int MaxLogLinesPerRun = 1000;
    qint64 MaxLogBytes = qint64(1) << 20;
    // One log entry keeps at most this many characters (a refused row's statement or error text may be
    // megabytes long): the start, and the length of the whole.
    int MaxLogEntryChars = 4000;
    // Asked between waits of a request and between rows of a table (at least every CancelCheckMs): true stops
    // it (the progress window's Cancel, or the program asked to end).
    std::function<bool()> Cancelled;
    int CancelCheckMs = 100;
    // What the last UpdateTable did, for the caller's one summary of a run (nothing of it is shown here).
    struct TTableOutcome {
        bool failed = false;     // the table was left as it was
        QString why;             // why, as the user is told it
        bool cancelled = false;  // stopped by Cancelled(): the table was left as it was
        int rows = 0;            // row elements of the reply
        int refused = 0;         // rows refused (skipped in a keyed table; a replaced table goes back whole)
        QString rowError;        // the first refusal, as the user is told it (row, key, column, reason)
        QStringList refusedRows; // the first refused rows, each as the user is told it
        qint64 before = -1;      // rows of the table before and after it was applied; -1: not applied
        qint64 after = -1;
    };
    // Refused rows named one by one in LastOutcome (the others are counted).
    static constexpr int NamedRefusedRows = 5;
    TTableOutcome LastOutcome;
    // Asked after a table's rows are written and before they are kept: a text (why the result cannot be
    // kept) puts the table back as it was and fails it with that text.
    std::function<QString()> TableCheck;
    // Asked for each row before it is applied: a text (why the row cannot be used, with the column) leaves
    // the row out and names it, whatever the table's mode; the table goes on.
    std::function<QString(const TSyncAttributes &row, QString *column)> RowCheck;

private:
    enum class Receive { Ok, ConnectFailed, Failed };
    void appendLog(const QString &line);
    int m_logLines = 0;
    qint64 m_logLeftOut = 0;
    // Connects, writes the frame and reads until the peer closes; errors are logged and shown here.
    Receive exchange(const QByteArray &frame, QByteArray &reply, bool blob);
    void reportSendError(const QString &error, bool blob);
    // A column of a table as the rows of a reply are checked against it.
    struct TColumn {
        bool numeric = false;
        int length = 0; // characters of a text column; 0: not a text column
    };
    using TColumns = QHash<QString, TColumn>; // by upper-case name
    const TColumns &tableColumns(const QString &table);
    // A refused row as the user is told it: its number, key, column and the reason, once.
    QString rowRefusalText(int n, int total, const TSyncAttributes &row, const QString &column,
                           const QString &reason) const;
    void refuseRow(int n, int total, const TSyncAttributes &row, const QString &column,
                   const QString &reason);
    // The column a database refusal names (a not-null column, or the first column of a violated key).
    QString refusedColumn(const EAppError &e);
    int m_rowNumber = 0;
    int m_rowTotal = 0;
    TeFIBQuery *statement(const QString &sql);

    std::unique_ptr<TFibDatabase> FDB;
    std::unique_ptr<TFibTransaction> FTr;
    QObject *FOwner = nullptr;
    QString FTableName;
    QString FKeyField;
    QString FSecondaryKey;
    bool FUpdOper = false;
    bool FWarnings = false;
    QHash<QString, TColumns> m_columns;
    QHash<QString, std::shared_ptr<TeFIBQuery>> m_statements;
};
