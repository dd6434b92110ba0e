#pragma once

#include "fiscal/ShtrihProtocol.h"

#include <QList>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

// The Shtrih-M printer control of our own: properties (inputs and outputs, each with a dispatch id) and
// methods that send one command each over the Shtrih-M link (docs/fiscal-serial-protocol.md). After every
// method ResultCode is the printer's code (0 success, -1 no answer) and ResultCodeDescription its text.
class TDrvFR
{
public:
    struct TPropertyDef {
        const char *name;
        int dispId;
        bool writable;
    };
    // The control's properties: name, dispatch id, whether it can be written.
    static const QList<TPropertyDef> &PropertyTable();

    TDrvFR();
    virtual ~TDrvFR();

    // The port: a setting ("1", "COM1", a device path) and the baud rate; opened on the first method.
    void setPort(const QString &portSetting, int baudRate);
    TShtrihLink &link() { return m_link; }
    // How long a command waits, in all, for a printer that is still printing (ms).
    int printWaitMs = 15000;

    QVariant property(const QString &name) const;
    // False when the control has no such property or it cannot be written.
    bool setProperty(const QString &name, const QVariant &value);
    QVariant propertyById(int dispId) const;
    bool setPropertyById(int dispId, const QVariant &value);

    // Shorthands of the properties the receipts use.
    int ResultCode() const { return property(QStringLiteral("ResultCode")).toInt(); }
    QString ResultCodeDescription() const
    {
        return property(QStringLiteral("ResultCodeDescription")).toString();
    }

    // Methods; each returns ResultCode.
    int OpenCheck();
    int PrintString();
    int Sale();
    int ReturnSale();
    int Discount();
    int Charge();
    int CloseCheck();
    int CancelCheck();
    int CutCheck();
    int OpenDrawer();
    int ReadTable();
    int WriteTable();
    int PrintReportWithoutCleaning();
    int PrintReportWithCleaning();
    int CashIncome();
    int CashOutcome();
    int RepeatDocument();
    int FiscalReportByDates(); // kind 0 short, 1 full; FirstSessionDate, LastSessionDate

private:
    int send(quint8 cmd, const QByteArray &data);
    QByteArray password() const;
    QByteArray money(const char *name) const;
    QByteArray taxes() const;
    QByteArray text40() const;

    QMap<QString, QVariant> m_values;
    QHash<quint64, int> m_fieldSizes; // (table, field) -> the size of its values in bytes
    TShtrihLink m_link;
    QString m_port;
    int m_baud = 9600;
};

// One cell of a slip layout: the printer table cell it lives in and its value, range-checked.
class TDrvField
{
public:
    QString Caption, PropertyName, DefaultValue;
    int MinValue = 0, MaxValue = 0, TableNumber = 0, RowNumber = 1, FieldNumber = 0;
    QString AsString() const { return m_value; }
    // Throws EDeviceError for a text that is not a number or a number outside [MinValue..MaxValue].
    void setAsString(const QString &text);

private:
    QString m_value;
};

class TDrvFields
{
public:
    explicit TDrvFields(const QString &name) : m_name(name) {}
    QString name() const { return m_name; }
    TDrvField &Add(int table, int field, const QString &property, const QString &caption, int def, int min,
                   int max, int row = 1);
    void Clear() { m_fields.clear(); }
    int GetCount() const { return int(m_fields.size()); }
    TDrvField &Items(int i) { return *m_fields[i]; }
    const TDrvField &Items(int i) const { return *m_fields[i]; }
    void SetDefaults();

private:
    QString m_name;
    QList<std::shared_ptr<TDrvField>> m_fields;
};

struct TProp {
    QString Name;
    int MemID = 0;
    int ItemID = 1;
    bool IsWritable = false;
    bool Binary = false;
    QVariant Value;
};

// The driver of the program: the control with the operator passwords, the list of its properties and the
// six slip tables (the printer's tables 10 to 15), kept in a file beside the program.
class TDriver : public TDrvFR
{
public:
    // dataFile: the saved slip layout; empty: DriverDataFileName().
    explicit TDriver(const QString &dataFile = {});
    ~TDriver() override;

    // The passwords come from the settings store (never from the saved file, never logged).
    int NIPassword = 0, AdminPassword = 30, OperatorPassword = 1;
    void SetDefaultPasswords();
    void SetOperatorPassword();
    void SetAdminPassword();
    void SetNIPassword();

    QList<TProp> FProps;
    void LoadPropertyList();
    TProp *ItemByName(const QString &name);
    TProp *ItemByMemID(int id);

    TDrvFields SlipOpen{QStringLiteral("SlipOpen")}, SlipClose{QStringLiteral("SlipClose")},
        SlipCharge{QStringLiteral("SlipCharge")}, SlipDiscount{QStringLiteral("SlipDiscount")},
        SlipConfigure{QStringLiteral("SlipConfigure")}, SlipRegistration{QStringLiteral("SlipRegistration")};
    QList<TDrvFields *> tables();

    // Writes a slip table to the control's properties (the line intervals as one text).
    void SetFields(TDrvFields &fields);
    // Reads a slip table back from the printer's tables; a failed read throws EDeviceError "(code) text".
    void ReadFields(TDrvFields &fields);
    // One cell, or def when the read fails.
    int ReadTableDef(int table, int row, int field, int def);

    // The saved layout: see docs/fiscal-serial-protocol.md. Saving writes a new file renamed over the old.
    void LoadFromFile();
    void SaveToFile() const;
    QString dataFile() const { return m_dataFile; }

private:
    void defineTables();
    QString m_dataFile;
};

// Defines the six slip tables with their fields, captions, defaults and ranges, each set to its defaults.
void DefineSlipLayout(TDrvFields &open, TDrvFields &close, TDrvFields &charge, TDrvFields &discount,
                      TDrvFields &configure, TDrvFields &registration);

// The saved layout's file: the program's path with the extension ".dat".
QString DriverDataFileName();
// The driver of the program, made on first use with the port and passwords of the settings.
TDriver &GetDriver();
