#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A stand-in for the central exchange server, for tests and demonstrations: listens on 127.0.0.1, reads one
// frame per connection, answers it and closes the connection.
//   get_table     a document built from the fixture table of that name ("qry_result": the select is run on
//                 the uploaded rows), or a fixed body
//   update_record "OK", storing the row by table and id (a repeated id replaces the row)
//   get_row_data  a big-endian length and the bytes of a blob
// Faults on demand: close without a reply, drop in the middle of a reply, garbage, a refusal for one row,
// silence.
class SyncSimulator
{
public:
    using Row = QList<QPair<QString, QString>>;
    enum class Fault { None, CloseWithoutReply, DropMidReply, Garbage, Silence, Raw, Drip };

    struct Frame {
        QString command;
        QString table;
        QString text;   // the element text as received
        Row attributes; // every attribute, sender and table_name included
        bool crcOk = false;
    };

    SyncSimulator();
    ~SyncSimulator();
    // Starts listening on a free port of 127.0.0.1 (or the port given); returns it (0 on failure).
    quint16 start(quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }

    // Fixture tables served by get_table: the document element is `element` (default: the name).
    void setTable(const QString &requestName, const QList<Row> &rows, const QString &element = {});
    bool hasTable(const QString &requestName) const;
    // A body served as it stands for get_table of that name (between STX and ETX).
    void setBody(const QString &requestName, const QByteArray &body);
    // The answer to requests of a table (any table: empty name) from the n-th request on (counted from 0
    // since the start), for `count` requests (-1: all).
    void setFault(Fault fault, const QString &table = {}, int fromRequest = 0, int count = -1,
                  const QByteArray &raw = {});
    void clearFaults();
    // update_record of this table and id is answered with `reply` in place of OK.
    void refuseRow(const QString &table, const QString &id, const QString &reply = QStringLiteral("ERROR"));
    void clearRefusals();
    // The value of the qry_result row for selects from a table (any table: empty), in place of the
    // maximum computed from the stored rows.
    void setQueryResult(const QString &value, const QString &table = {});
    // A row held as if it had been uploaded.
    void store(const QString &table, const Row &row);
    void setBlob(const QString &table, const QString &id, const QByteArray &data,
                 qint32 announced = -1); // -1: the true length
    // Milliseconds a silent fault holds the connection (the client's time-out should end it first).
    int silenceMs = 3000;
    // A dripping fault sends its answer one byte every dripMs, for at most silenceMs.
    int dripMs = 100;

    QList<Frame> frames() const;
    // Rows stored by update_record, by table, in order of first arrival.
    QList<Row> stored(const QString &table) const;
    int storeCount(const QString &table) const; // how many update_record requests of that table arrived
    int requestCount() const;

    // Reads the fixture folder: each "<name>.xml" file is served as the body of get_table <name>.
    void loadFolder(const QString &folder);

    static quint8 crc8(const QByteArray &bytes);
    static Frame parseFrame(const QByteArray &frame);

private:
    void run();
    void serve(int fd);
    QByteArray answer(const Frame &f, Fault &fault, QByteArray &raw);
    static QByteArray document(const QString &element, const QList<Row> &rows);

    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    int m_listen = -1;
    quint16 m_port = 0;
    int m_requests = 0;
    struct FaultRule {
        Fault fault;
        QString table;
        int from;
        int count;
        QByteArray raw;
    };
    QList<FaultRule> m_faults;
    QMap<QString, QByteArray> m_tables; // the documents of the fixture tables
    QMap<QString, QByteArray> m_bodies;
    QMap<QString, QString> m_refused; // "table/id" -> reply
    QMap<QString, QString> m_queryResults;
    QMap<QString, QPair<QByteArray, qint32>> m_blobs;
    QList<Frame> m_frames;
    QMap<QString, QList<QString>> m_order;     // table -> ids in order of first arrival
    QMap<QString, QMap<QString, Row>> m_store; // table -> id -> row
    QMap<QString, int> m_storeCount;
};
