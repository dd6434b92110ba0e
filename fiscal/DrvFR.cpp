/*
 * Turns named property values into Shtrih printer commands and keeps the receipt layout settings
 * those commands draw on. A caller sets properties such as Price or Summ1, then calls a command
 * method, which packs the password and the values into bytes and passes them to send(). That
 * function opens the link if needed, waits out a busy printer and writes the result code and any
 * answer back into the same property map, so results must be read before the next command
 * overwrites them. TDriver adds six tables of layout fields: they are loaded from and saved to a
 * text file, read from the printer through ReadTable, and copied into properties by SetFields.
 * GetDriver hands out one shared instance set up from the program settings.
 */
#include "fiscal/DrvFR.h"

#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/ReceiptMath.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

using namespace ShtrihWire;

namespace
{

// The ids the receipts' properties are given here (the printer's own table gives the others).
const QList<TDrvFR::TPropertyDef> kProperties = {
    {"Password", 188, true},
    {"TableNumber", 223, true},
    {"RowNumber", 206, true},
    {"FieldNumber", 147, true},
    {"ValueOfFieldInteger", 245, true},
    {"MINValueOfField", 181, false},
    {"MAXValueOfField", 180, false},
    {"ResultCode", 201, false},
    {"ResultCodeDescription", 202, false},
    {"SlipStringIntervals", 464, true},
    {"CheckType", 500, true},
    {"StringForPrinting", 501, true},
    {"Price", 502, true},
    {"Summ1", 503, true},
    {"Summ2", 504, true},
    {"Summ3", 505, true},
    {"Summ4", 506, true},
    {"Quantity", 507, true},
    {"Department", 508, true},
    {"Tax1", 509, true},
    {"Tax2", 510, true},
    {"Tax3", 511, true},
    {"Tax4", 512, true},
    {"CutType", 513, true},
    {"ReportType", 514, true},
    {"FirstSessionDate", 515, true},
    {"LastSessionDate", 516, true},
    {"Change", 517, false},
};

// Matching ignores case, and callers then use the name from the table as the key into m_values, so
// "price" and "Price" reach the same entry.
const TDrvFR::TPropertyDef *defByName(const QString &name)
{
    for (const auto &d : TDrvFR::PropertyTable())
        if (name.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// One byte each for day, month and the last two digits of the year: 5 March 2024 becomes 5, 3, 24.
// An invalid date gives three zeros.
QByteArray date3(const QDate &d)
{
    return QByteArray(1, char(d.day())) + char(d.month()) + char(d.year() % 100);
}

} // namespace

// ---- the control ----

const QList<TDrvFR::TPropertyDef> &TDrvFR::PropertyTable()
{
    // The slip layout's properties follow the fixed ones, numbered from 1000.
    static const QList<TPropertyDef> table = [] {
        QList<TPropertyDef> t = kProperties;
        // Static because the table entries keep bare pointers into these names (constData), so the
        // strings must live as long as the table itself.
        static QList<QByteArray> names;
        TDrvFields a{{}}, b{{}}, c{{}}, d{{}}, e{{}}, f{{}};
        DefineSlipLayout(a, b, c, d, e, f);
        int id = 1000;
        for (TDrvFields *fields : {&a, &b, &c, &d, &e, &f})
            for (int i = 0; i < fields->GetCount(); ++i) {
                const QByteArray n = fields->Items(i).PropertyName.toLatin1();
                // A property shared by several layout tables gets one entry and one id;
                // SlipStringIntervals already has its fixed id 464.
                if (names.contains(n) || n == "SlipStringIntervals")
                    continue;
                names.append(n);
            }
        // Ids follow the order of first appearance: the first new name gets 1000, the next 1001.
        // Changing the field order in the layout therefore shifts these ids.
        for (const QByteArray &n : names)
            t.append({n.constData(), id++, true});
        return t;
    }();
    return table;
}

TDrvFR::TDrvFR()
{
    // Other properties start unset and read as 0 or empty when packed. Quantity and Department
    // start at 1, so a sale that sets neither still goes out as one unit in department 1.
    m_values.insert(QStringLiteral("ResultCode"), 0);
    m_values.insert(QStringLiteral("ResultCodeDescription"), ShtrihErrorText(0));
    m_values.insert(QStringLiteral("Department"), 1);
    m_values.insert(QStringLiteral("Quantity"), 1.0);
}

TDrvFR::~TDrvFR() = default;

void TDrvFR::setPort(const QString &portSetting, int baudRate)
{
    m_port = portSetting;
    m_baud = baudRate;
    // send() opens the port only when the link is closed, so without this the old port and speed
    // would stay in use.
    m_link.close();
}

QVariant TDrvFR::property(const QString &name) const
{
    // An unknown name and a known property that was never set both give an invalid QVariant, so a
    // caller can't tell them apart here.
    const TPropertyDef *d = defByName(name);
    return d ? m_values.value(QLatin1String(d->name)) : QVariant();
}

bool TDrvFR::setProperty(const QString &name, const QVariant &value)
{
    const TPropertyDef *d = defByName(name);
    // Refuses results such as ResultCode and Change; send() fills those by writing to m_values
    // directly.
    if (!d || !d->writable)
        return false;
    m_values.insert(QLatin1String(d->name), value);
    return true;
}

QVariant TDrvFR::propertyById(int dispId) const
{
    for (const auto &d : PropertyTable())
        if (d.dispId == dispId)
            return m_values.value(QLatin1String(d.name));
    return {};
}

bool TDrvFR::setPropertyById(int dispId, const QVariant &value)
{
    for (const auto &d : PropertyTable())
        if (d.dispId == dispId)
            return setProperty(QLatin1String(d.name), value);
    return false;
}

QByteArray TDrvFR::password() const
{
    return Int(property(QStringLiteral("Password")).toLongLong(), 4);
}

QByteArray TDrvFR::money(const char *name) const
{
    // Whole hundredths in five bytes: 123.45 becomes 12345. Rounding matters because 0.29 * 100 is
    // slightly below 29 in floating point and truncation would send 28.
    return Int(qRound64(property(QLatin1String(name)).toDouble() * 100), 5);
}

QByteArray TDrvFR::taxes() const
{
    QByteArray t;
    for (const char *n : {"Tax1", "Tax2", "Tax3", "Tax4"})
        t.append(char(property(QLatin1String(n)).toInt()));
    return t;
}

QByteArray TDrvFR::text40() const
{
    QByteArray t = ReceiptMath::ToCp1251(property(QStringLiteral("StringForPrinting")).toString().left(40));
    // The text field has a fixed width of 40 bytes, so shorter text is padded with zero bytes.
    t.resize(40, '\0');
    return t;
}

// Every command method ends up here. If the port can't be opened, the answer keeps its default
// code, which is recorded and returned like a printer's own.
int TDrvFR::send(quint8 cmd, const QByteArray &data)
{
    TShtrihAnswer a;
    if (!m_link.isOpen() && !m_port.isEmpty())
        m_link.open(m_port, m_baud);
    if (m_link.isOpen()) {
        a = m_link.execute(cmd, data);
        // A printer still printing takes no command: its status is asked until it is done (after a paper
        // stop it is told to go on), then the command is sent again, all within printWaitMs.
        QElapsedTimer waited;
        waited.start();
        // The status query 10h is left out, as it is what the loop itself uses to wait. Time is
        // checked between exchanges, so the total can run past printWaitMs by the length of one
        // pass.
        while ((a.code == kShtrihPrinting || a.code == kShtrihAwaitingContinue) && cmd != 0x10 &&
               waited.elapsed() < printWaitMs && m_link.isOpen()) {
            const TShtrihAnswer st = m_link.execute(0x10, password());
            // A failed or short status answer gives -1, which skips the pause and goes straight to
            // sending the command again.
            const int submode = st.code == 0 && st.data.size() > 4 ? quint8(st.data[4]) : -1;
            // Still printing: only the status is asked again, not the command. If time runs out
            // here, the caller gets the busy code from the last attempt.
            if (submode == 4 || submode == 5) {
                QThread::msleep(20);
                continue;
            }
            // B0h tells the printer to go on after a paper stop; it has to come before the repeat
            // below, or the command would meet the same refusal.
            if (submode == 3 || a.code == kShtrihAwaitingContinue)
                m_link.execute(0xB0, password());
            a = m_link.execute(cmd, data);
        }
    }
    // Stored on success and failure alike, so ResultCode describes the latest command sent through
    // here.
    m_values.insert(QStringLiteral("ResultCode"), a.code);
    m_values.insert(QStringLiteral("ResultCodeDescription"), ShtrihErrorText(a.code));
    if (cmd == 0x1F && a.code == 0)
        m_values.insert(QStringLiteral("ValueOfFieldInteger"),
                        ReadInt(a.data, 0, int(qMin<qsizetype>(8, a.data.size()))));
    if (cmd == 0x2E && a.code == 0) {
        // name (40), type, size, then the least and the greatest value in size bytes each
        const int size = qBound(1, int((a.data.size() > 41 ? quint8(a.data[41]) : 2)), 8);
        m_values.insert(QStringLiteral("MINValueOfField"), ReadInt(a.data, 42, size));
        m_values.insert(QStringLiteral("MAXValueOfField"), ReadInt(a.data, 42 + size, size));
        // The request is the password (4 bytes), table, field, so bytes 4 and 5 name the field.
        // Table 5, field 3 gives key 5 * 256 + 3 = 1283; WriteTable builds the same key.
        if (data.size() >= 6)
            m_fieldSizes.insert(quint64(quint8(data[4])) << 8 | quint8(data[5]), size);
    }
    if (cmd == 0x85 && a.code == 0) // the operator's number, then the change (5)
        m_values.insert(QStringLiteral("Change"), double(ReadInt(a.data, 1, 5)) / 100);
    return a.code;
}

int TDrvFR::OpenCheck()
{
    return send(0x8D, password() + char(property(QStringLiteral("CheckType")).toInt()));
}
int TDrvFR::PrintString()
{
    return send(0x17, password() + char(2) + text40());
}
int TDrvFR::Sale()
{
    // Quantity goes as whole thousandths: 1.5 becomes 1500. ReturnSale packs the same layout under
    // its own command code.
    return send(0x80, password() + Int(qRound64(property(QStringLiteral("Quantity")).toDouble() * 1000), 5) +
                          money("Price") + char(property(QStringLiteral("Department")).toInt()) + taxes() +
                          text40());
}
int TDrvFR::ReturnSale()
{
    return send(0x82, password() + Int(qRound64(property(QStringLiteral("Quantity")).toDouble() * 1000), 5) +
                          money("Price") + char(property(QStringLiteral("Department")).toInt()) + taxes() +
                          text40());
}
int TDrvFR::Discount()
{
    return send(0x86, password() + money("Summ1") + taxes() + text40());
}
int TDrvFR::Charge()
{
    return send(0x87, password() + money("Summ1") + taxes() + text40());
}
int TDrvFR::CloseCheck()
{
    // The field order is fixed: password 4, four payments of 5, two zero bytes, taxes 4, text 40,
    // 70 bytes in all. On success send() puts the change due into Change.
    return send(0x85, password() + money("Summ1") + money("Summ2") + money("Summ3") + money("Summ4") +
                          Int(0, 2) + taxes() + text40());
}
int TDrvFR::CancelCheck()
{
    return send(0x88, password());
}
int TDrvFR::CutCheck()
{
    return send(0x25, password() + char(property(QStringLiteral("CutType")).toBool() ? 1 : 0));
}
int TDrvFR::OpenDrawer()
{
    return send(0x28, password() + char(0));
}
int TDrvFR::ReadTable()
{
    // Table, row (two bytes), field. The structure query below takes no row, hence only the first
    // and last byte of this.
    const QByteArray cell = char(property(QStringLiteral("TableNumber")).toInt()) +
                            Int(property(QStringLiteral("RowNumber")).toInt(), 2) +
                            char(property(QStringLiteral("FieldNumber")).toInt());
    // The value is read first, then the field's range and size. If the value can't be read, the
    // range properties keep what an earlier read left.
    if (send(0x1F, password() + cell) != 0)
        return ResultCode();
    return send(0x2E, password() + cell.left(1) + cell.right(1));
}
int TDrvFR::WriteTable()
{
    // The value takes the field's own size, which the field's structure (2Eh) tells.
    const int table = property(QStringLiteral("TableNumber")).toInt(),
              field = property(QStringLiteral("FieldNumber")).toInt();
    const quint64 key = quint64(quint8(table)) << 8 | quint8(field);
    // The structure is asked once per table and field, whatever the row; a successful 2Eh makes
    // send() remember the size used below.
    if (!m_fieldSizes.contains(key) && send(0x2E, password() + char(table) + char(field)) != 0)
        return ResultCode();
    return send(0x1E, password() + char(table) + Int(property(QStringLiteral("RowNumber")).toInt(), 2) +
                          char(field) +
                          Int(property(QStringLiteral("ValueOfFieldInteger")).toLongLong(),
                              m_fieldSizes.value(key, 2)));
}
int TDrvFR::PrintReportWithoutCleaning()
{
    return send(0x40, password());
}
int TDrvFR::PrintReportWithCleaning()
{
    return send(0x41, password());
}
int TDrvFR::CashIncome()
{
    return send(0x50, password() + money("Summ1"));
}
int TDrvFR::CashOutcome()
{
    return send(0x51, password() + money("Summ1"));
}
int TDrvFR::RepeatDocument()
{
    return send(0x8C, password());
}
int TDrvFR::FiscalReportByDates()
{
    return send(0x66, password() + char(property(QStringLiteral("ReportType")).toInt()) +
                          date3(property(QStringLiteral("FirstSessionDate")).toDate()) +
                          date3(property(QStringLiteral("LastSessionDate")).toDate()));
}

// ---- the slip layout ----

void TDrvField::setAsString(const QString &text)
{
    // Throws on text that isn't a whole number or lies outside MinValue..MaxValue, leaving the old
    // value in place. The range must therefore be set before the value.
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EDeviceError(QStringLiteral("\"%1\" не является целым числом").arg(text));
    if (v < MinValue || v > MaxValue)
        throw EDeviceError(QStringLiteral("Неверное значение поля \"%1\" (%2).\r\n").arg(Caption, text) +
                           QStringLiteral("Значения поля должны находиться в диапазоне %1..%2.")
                               .arg(MinValue)
                               .arg(MaxValue));
    // Stored from the parsed number, so " 007 " is kept as "7".
    m_value = QString::number(v);
}

TDrvField &TDrvFields::Add(int table, int field, const QString &property, const QString &caption, int def,
                           int min, int max, int row)
{
    auto f = std::make_shared<TDrvField>();
    f->TableNumber = table;
    f->RowNumber = row;
    f->FieldNumber = field;
    f->PropertyName = property;
    f->Caption = caption;
    f->DefaultValue = QString::number(def);
    f->MinValue = min;
    f->MaxValue = max;
    // The list holds shared pointers, so the returned reference stays valid as more fields are
    // added.
    m_fields.append(f);
    return *f;
}

void TDrvFields::SetDefaults()
{
    // Defaults pass the same range check as typed values, so a default outside its field's range
    // throws.
    for (auto &f : m_fields)
        f->setAsString(f->DefaultValue);
}

QString DriverDataFileName()
{
    const QString app = QCoreApplication::applicationFilePath();
    if (app.isEmpty())
        return ProgramFile(QStringLiteral("tavernalink.dat"));
    const QFileInfo fi(app);
    // Sits beside the executable and drops just the last suffix: till.v2.exe gives till.v2.dat.
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".dat");
}

TDriver::TDriver(const QString &dataFile) : m_dataFile(dataFile.isEmpty() ? DriverDataFileName() : dataFile)
{
    SetDefaultPasswords();
    // Must come before LoadFromFile, which fills fields that already exist; values the file lacks
    // stay at their defaults.
    defineTables();
    LoadPropertyList();
    if (QFile::exists(m_dataFile))
        LoadFromFile();
}

TDriver::~TDriver() = default;

QList<TDrvFields *> TDriver::tables()
{
    // This order is also the order of the lines in the layout file. LoadFromFile goes by position,
    // so a change here would put saved values into other fields.
    return {&SlipOpen, &SlipClose, &SlipCharge, &SlipDiscount, &SlipConfigure, &SlipRegistration};
}

void TDriver::defineTables()
{
    DefineSlipLayout(SlipOpen, SlipClose, SlipCharge, SlipDiscount, SlipConfigure, SlipRegistration);
}

void TDriver::SetDefaultPasswords()
{
    NIPassword = 0;
    AdminPassword = 30;
    OperatorPassword = 1;
}
void TDriver::SetOperatorPassword()
{
    // Commands send whatever the Password property holds; changing OperatorPassword alone has no
    // effect until this is called.
    setProperty(QStringLiteral("Password"), OperatorPassword);
}
void TDriver::SetAdminPassword()
{
    setProperty(QStringLiteral("Password"), AdminPassword);
}
void TDriver::SetNIPassword()
{
    setProperty(QStringLiteral("Password"), NIPassword);
}

void TDriver::LoadPropertyList()
{
    FProps.clear();
    for (const TPropertyDef &d : PropertyTable()) {
        TProp p;
        p.Name = QLatin1String(d.name);
        p.MemID = d.dispId;
        p.IsWritable = d.writable;
        FProps.append(p);
    }
}

TProp *TDriver::ItemByName(const QString &name)
{
    // The pointer leads into FProps and is good only until LoadPropertyList rebuilds the list.
    for (TProp &p : FProps)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

TProp *TDriver::ItemByMemID(int id)
{
    for (TProp &p : FProps)
        if (p.MemID == id)
            return &p;
    return nullptr;
}

void TDriver::SetFields(TDrvFields &fields)
{
    QString intervals;
    for (int i = 0; i < fields.GetCount(); ++i) {
        const TDrvField &f = fields.Items(i);
        if (f.PropertyName == QLatin1String("SlipStringIntervals")) {
            // Several fields share this one property, each adding a character whose code is its
            // value: 1, 2, 1 becomes a string of three characters with those codes.
            intervals.append(QChar(f.AsString().toInt()));
            continue;
        }
        if (TProp *p = ItemByName(f.PropertyName)) {
            p->Value = f.AsString().toInt();
            setPropertyById(p->MemID, p->Value);
        }
    }
    // Set even when the table has no intervals, so those of the previously copied table don't
    // linger.
    setProperty(QStringLiteral("SlipStringIntervals"), intervals);
}

void TDriver::ReadFields(TDrvFields &fields)
{
    // Password stays at the administrator's value afterwards, so a caller going on to operator
    // commands must set it again. A failed read throws, with the earlier fields already updated.
    SetAdminPassword();
    for (int i = 0; i < fields.GetCount(); ++i) {
        TDrvField &f = fields.Items(i);
        setProperty(QStringLiteral("TableNumber"), f.TableNumber);
        setProperty(QStringLiteral("RowNumber"), f.RowNumber);
        setProperty(QStringLiteral("FieldNumber"), f.FieldNumber);
        if (ReadTable() != 0)
            throw EDeviceError(QStringLiteral("(%1) %2").arg(ResultCode()).arg(ResultCodeDescription()));
        // The printer's range first: a value the printer allows is never refused for the default range.
        f.MinValue = property(QStringLiteral("MINValueOfField")).toInt();
        f.MaxValue = property(QStringLiteral("MAXValueOfField")).toInt();
        f.setAsString(QString::number(property(QStringLiteral("ValueOfFieldInteger")).toLongLong()));
    }
}

int TDriver::ReadTableDef(int table, int row, int field, int def)
{
    setProperty(QStringLiteral("RowNumber"), row);
    setProperty(QStringLiteral("TableNumber"), table);
    setProperty(QStringLiteral("FieldNumber"), field);
    // Uses the password already set. A failure shows only as def, though ResultCode still holds
    // the reason.
    if (ReadTable() == 0)
        return property(QStringLiteral("ValueOfFieldInteger")).toInt();
    return def;
}

namespace
{
// Checked on loading: a file whose first line differs is ignored and the defaults stay.
constexpr char kLayoutHeader[] = "TAVERNALINK-SLIP-LAYOUT 1";
}

void TDriver::LoadFromFile()
{
    QFile f(m_dataFile);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kLayoutHeader)
        return;
    lines.removeFirst();
    int next = 0;
    for (TDrvFields *t : tables())
        for (int i = 0; i < t->GetCount() && next < lines.size(); ++i) {
            // The line is consumed before it is checked, so a blank or malformed one leaves its
            // own field at the default and the following lines still match their fields. The name
            // before "=" isn't compared.
            const QByteArray line = lines[next++].trimmed();
            const qsizetype eq = line.indexOf('=');
            if (line.isEmpty() || eq < 0)
                continue;
            try {
                t->Items(i).setAsString(QString::fromUtf8(line.mid(eq + 1)));
            } catch (const EDeviceError &) {
                // A damaged value keeps the field's default.
            }
        }
}

void TDriver::SaveToFile() const
{
    // QSaveFile writes to a temporary file and replaces the real one at commit, so a failed save
    // leaves the previous layout intact.
    QSaveFile f(m_dataFile);
    if (!f.open(QIODevice::WriteOnly))
        throw EDeviceError(QStringLiteral("Не удалось записать ") + m_dataFile);
    f.write(QByteArray(kLayoutHeader) + '\n');
    for (TDrvFields *t : const_cast<TDriver *>(this)->tables())
        for (int i = 0; i < t->GetCount(); ++i)
            f.write(t->name().toUtf8() + '.' + QByteArray::number(i + 1) + '=' +
                    t->Items(i).AsString().toUtf8() + '\n');
    if (!f.commit())
        throw EDeviceError(QStringLiteral("Не удалось записать ") + m_dataFile);
}

TDriver &GetDriver()
{
    // Built on the first call. Passwords, port and speed are read from the settings just then, so
    // later changes to them must be passed to the driver explicitly.
    static TDriver *driver = [] {
        auto *d = new TDriver();
        d->NIPassword = Settings::ShtrihNIPassword.toInt();
        d->AdminPassword = Settings::ShtrihAdminPassword.toInt();
        d->OperatorPassword = Settings::ShtrihOperatorPassword.toInt();
        // Only records the port; it is opened when the first command is sent.
        d->setPort(QString::number(Settings::CashPort), Settings::PrinterBaudRate);
        return d;
    }();
    return *driver;
}
