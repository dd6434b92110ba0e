/*
 * Looks up a room's guests and posts check sales through the hotel's SOAP service. Each operation
 * reads the settings, builds an envelope and hands it to Call, which adds the addressing headers,
 * dumps and sends the bytes, and sorts the outcome into one of the TSoapAnswer kinds. Only an
 * answer of kind Body is then parsed again, from its first byte, for the operation's own element.
 * For a posting the sorting decides between Refused, where a new attempt starts afresh, and
 * Unknown, where the hotel may already have booked it. The options object is the state shared by
 * the calls, and it is consulted each time a value is needed.
 */
#include "hotel/OperaItf.h"

#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "hotel/ActivityService.h"
#include "hotel/HotelHttp.h"
#include "hotel/WSSE.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>
#include <limits>

namespace
{

QString folder()
{
    return HotelOptions().folder.isEmpty() ? ProgramFolder() : HotelOptions().folder;
}

QString fileIn(const QString &name)
{
    // Relative to the folder in force at this moment, so a changed folder option applies from the
    // next file access on.
    return QDir(folder()).filePath(name);
}

QTimeZone zone()
{
    return HotelOptions().zone ? *HotelOptions().zone : QTimeZone::systemTimeZone();
}

// The workstation's wall-clock time (the program's clock).
QDateTime wallNow()
{
    const QDateTime now = Clock().now();
    // A local time passes through as it is, even when the zone option is set; other times are
    // converted. 22:30 UTC in a zone at +03:00 becomes 01:30 of the next day, which moves the
    // lookup date and the file names too.
    return now.timeSpec() == Qt::LocalTime ? now : now.toTimeZone(zone());
}

// A result or an error: shown when the call is interactive, else one line in the error log.
void report(bool interactive, const QString &text, bool error)
{
    if (!interactive)
        LogOperaError(text);
    else if (error)
        ShowError(text);
    else
        ShowInfo(text);
}

const QString kSuccess = QStringLiteral("Операция выполнена успешно.");

QString errorsText(const std::optional<Htng::ResultStatus> &status)
{
    // Without a status or its texts only this prefix remains, so the user still sees that the call
    // failed.
    QString text = QStringLiteral("Errors occured: ");
    if (status && status->Text)
        for (const Htng::Text &t : *status->Text)
            text += t.Text + QStringLiteral("\r\n");
    return text;
}

QString xmlEscaped(const QString &s)
{
    // The addressing block is joined from plain bytes, not made by the XML writer, so an ampersand
    // or angle bracket in a configured host or sender name has to be escaped here.
    return s.toHtmlEscaped();
}

// The request as the envelope writer makes it: an XML declaration, the envelope with every namespace
// declared on its start tag, the header start tag right after it, the security header and the body.
QByteArray BuildEnvelope(const Htng::TNamespaces &ns, const Wsse::TSecurityHeader &security,
                         const std::function<void(QXmlStreamWriter &)> &body)
{
    const QString soap = QLatin1String(Htng::kSoapEnvNs);
    QByteArray env;
    QXmlStreamWriter w(&env);
    // The writer holds namespaces declared before an element and puts them on the next start tag.
    // Declared here, they all land on Envelope, which leaves the Header tag bare, in the exact
    // form InsertAddressing searches for.
    w.writeNamespace(soap, QStringLiteral("SOAP-ENV"));
    w.writeNamespace(QLatin1String(Wsse::kSecextNs), QStringLiteral("wsse"));
    w.writeNamespace(QLatin1String(Wsse::kUtilityNs), QStringLiteral("wsu"));
    w.writeNamespace(ns.reservation(), QStringLiteral("NS1"));
    w.writeNamespace(ns.common(), QStringLiteral("NS2"));
    w.writeNamespace(ns.posting(), QStringLiteral("NS3"));
    w.writeStartElement(soap, QStringLiteral("Envelope"));
    w.writeStartElement(soap, QStringLiteral("Header"));
    Wsse::write(w, security);
    w.writeEndElement();
    w.writeStartElement(soap, QStringLiteral("Body"));
    body(w);
    w.writeEndElement();
    w.writeEndElement();
    // The writer is never asked to start a document, so the declaration is put in front by hand.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + env;
}

// What came back from one call.
struct TSoapAnswer {
    enum Kind {
        NotSent,   // the request never left
        Rejected,  // the service refused to take the request (HTTP 4xx without a SOAP fault)
        Fault,     // a SOAP fault
        Body,      // the operation's answer element (readable or not: see the reader)
        Unreadable // sent, and nothing readable came back
    };
    // The default covers the earliest exit of Call, which sets only the text.
    Kind kind = NotSent;
    // The reason in words for each kind except Body; the callers show or log it.
    QString text;
    // The raw answer, filled only for kind Body.
    QByteArray body;
};

// The reader's error in the program's words: the XML reader's own texts are English, the answer's reader
// raises its own (a custom error) in Russian.
QString xmlError(const QXmlStreamReader &r)
{
    // Only the reader's own errors get the position; a custom error is returned as it was raised.
    const QString where =
        QStringLiteral(" (строка %1, позиция %2)").arg(r.lineNumber()).arg(r.columnNumber());
    switch (r.error()) {
    case QXmlStreamReader::CustomError:
        return r.errorString();
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return QStringLiteral("ответ оборван") + where;
    case QXmlStreamReader::NotWellFormedError:
        return QStringLiteral("ответ не является правильным XML (неверная кодировка или разметка)") + where;
    case QXmlStreamReader::UnexpectedElementError:
        return QStringLiteral("в ответе неожиданный элемент") + where;
    default:
        return QStringLiteral("ответ не удалось прочитать") + where;
    }
}

// Moves the reader to the first child of the envelope's Body. A document type declaration is refused: SOAP
// forbids it, and it is the door to entity expansion and external entities.
bool toBodyChild(QXmlStreamReader &r, QString &why)
{
    // Comments, processing instructions and a document type can stand before the root element, so
    // the tokens are read one by one up to the first start tag.
    while (!r.atEnd()) {
        r.readNext();
        if (r.tokenType() == QXmlStreamReader::DTD) {
            why = QStringLiteral("в ответе есть объявление типа документа");
            return false;
        }
        if (r.isStartElement())
            break;
    }
    // Names are compared without their namespace, so envelopes of SOAP 1.1 and 1.2 are both
    // accepted.
    if (r.hasError() || !r.isStartElement() || r.name() != QLatin1String("Envelope")) {
        why = r.hasError() ? xmlError(r) : QStringLiteral("ответ не является конвертом SOAP");
        return false;
    }
    // A Header in front of the Body is skipped whole. On success the reader stands on the child's
    // start tag, where the callers go on reading.
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("Body")) {
            r.skipCurrentElement();
            continue;
        }
        if (r.readNextStartElement())
            return true;
        // A Body without a child element ends the search; what follows it is not looked at.
        break;
    }
    why = r.hasError() ? xmlError(r) : QStringLiteral("тело ответа пусто");
    return false;
}

// The fault's code and reason texts (SOAP 1.2, or 1.1's faultstring).
QString faultText(QXmlStreamReader &r)
{
    QStringList parts;
    // The reader already stands inside Fault, hence 1. Reading an element's text also consumes its
    // end tag, so such an element does not raise the depth. A Code holding a Value goes 1, 2, then
    // back to 1 at Code's end, and Fault's own end gives 0. A broken document ends the loop too,
    // with the texts found so far.
    int depth = 1;
    while (depth > 0 && !r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("Value") || r.name() == QLatin1String("Text") ||
                r.name() == QLatin1String("faultstring") || r.name() == QLatin1String("faultcode"))
                parts << r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            else
                ++depth;
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    // Empty texts would leave stray separators in the joined message.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(": "));
}

TSoapAnswer Call(const THotelSettings &s, const Htng::TNamespaces &ns, const QString &operation,
                 const QByteArray &request)
{
    TSoapAnswer answer;
    const QString vendor = QStringLiteral("http://") + s.vendorHost;
    TAddressing a;
    a.action = vendor + QStringLiteral("/htng/2008B/SingleGuestItinerary#UpdateRoomStatus");
    a.from = QStringLiteral("urn:") + s.sendFromName;
    // New for each transmission, also when a posting is repeated; the id that marks a repeated
    // posting is the PostingGUID in the body.
    a.messageId = QUuid::createUuid();
    a.to = vendor + QStringLiteral("/HTNGActivity/");
    // The dump and the request use these same bytes, so the file shows what is sent, apart from
    // the masked password.
    const QByteArray wire = WireForm(InsertAddressing(request, a));
    // A dump that cannot be written never changes the call.
    AppendLineToFile(DumpFileName(fileIn(QStringLiteral("rq_xml")), wallNow()), Wsse::MaskPassword(wire));

    THttpRequest http;
    http.url = QUrl(HotelEndpoint(s));
    // SOAP 1.2 carries the action as a parameter of the content type, where 1.1 had a SOAPAction
    // header.
    http.contentType = "application/soap+xml; charset=utf-8; action=\"" + ns.action(operation).toUtf8() + '"';
    http.body = wire;
    http.timeoutMs = HotelOptions().timeoutMs;
    http.extraCa = HotelOptions().trustedExtra;
    const THttpResult res = HttpPost(http);
    if (res.kind == THttpResult::NotSent) {
        // User info is cut from the address so that credentials written into the URL do not reach
        // a dialog or the log.
        answer.text = QStringLiteral("Нет связи со службой гостиницы по адресу %1: %2")
                          .arg(http.url.toString(QUrl::RemoveUserInfo), res.error);
        return answer;
    }
    if (res.kind == THttpResult::Lost) {
        if (!res.received.isEmpty()) // what arrived of an answer cut off, for the one who looks into it
            AppendLineToFile(DumpFileName(fileIn(QStringLiteral("rs_xml")), wallNow()), res.received);
        // The request left, so its effect is open; a posting that ends here is reported as
        // Unknown.
        answer.kind = TSoapAnswer::Unreadable;
        answer.text = res.error;
        return answer;
    }
    AppendLineToFile(DumpFileName(fileIn(QStringLiteral("rs_xml")), wallNow()), res.body);

    QXmlStreamReader r(res.body);
    QString why;
    const bool found = toBodyChild(r, why);
    // Looked at before the HTTP status, because SOAP faults normally arrive with 400 or 500.
    // Testing the status first would turn a readable fault with 500 into an unknown outcome and
    // lose its text.
    if (found && r.name() == QLatin1String("Fault")) {
        answer.kind = TSoapAnswer::Fault;
        answer.text = QStringLiteral("Служба гостиницы ответила ошибкой: ") + faultText(r);
        return answer;
    }
    const QString httpText = QStringLiteral("HTTP %1").arg(res.status);
    // A 4xx without a fault counts as a refusal: nothing was taken. At most 500 bytes of the
    // answer go into the message, since it may be a whole HTML page.
    if (res.status >= 400 && res.status < 500) {
        answer.kind = TSoapAnswer::Rejected;
        answer.text = QStringLiteral("Служба гостиницы отклонила запрос (%1): %2")
                          .arg(httpText, QString::fromUtf8(res.body.left(500)).trimmed());
        return answer;
    }
    // Any other status outside 2xx proves nothing about the effect. 404 was Rejected above, 502
    // becomes Unreadable with "HTTP 502", and 200 with an empty Body becomes Unreadable with the
    // parser's reason.
    if (res.status < 200 || res.status > 299 || !found) {
        answer.kind = TSoapAnswer::Unreadable;
        answer.text = res.status < 200 || res.status > 299 ? httpText : why;
        return answer;
    }
    answer.kind = TSoapAnswer::Body;
    answer.body = res.body;
    return answer;
}

template <class T> bool ReadAnswer(const QByteArray &body, const char *element, T &out, QString &why)
{
    // A reader of its own, starting at the first byte: the one in Call has already moved on, and
    // the public overloads are given nothing but the bytes.
    QXmlStreamReader r(body);
    if (!toBodyChild(r, why))
        return false;
    // The wrapper element must match before its content is read; otherwise an answer to another
    // operation, or a fault, could pass as one with its fields missing.
    if (r.name() != QLatin1String(element)) {
        why = QStringLiteral("в ответе %1 вместо %2").arg(r.name(), QLatin1String(element));
        return false;
    }
    if (!Htng::read(r, out)) {
        why = xmlError(r);
        return false;
    }
    return true;
}

QString unknownText(const QString &why)
{
    // The advice to charge the check again holds only when the caller repeats the posting with the
    // same guid, which is how both attempts carry one posting id.
    return QStringLiteral(
               "Служба гостиницы не дала понятного ответа после отправки проводки (%1). "
               "Проводка могла быть проведена: отнесите счет на номер еще раз, чтобы отправить ту же "
               "проводку повторно.")
        .arg(why);
}

} // namespace

THotelOptions &HotelOptions()
{
    // Created at the first call and handed out by reference, so a change made by one caller is
    // seen by all later calls.
    static THotelOptions options;
    return options;
}

bool ReadHotelSettings(THotelSettings &s, QString *error)
{
    // These hosts have defaults and are filled in first, so after a failure below they are set
    // while the remaining fields keep what the caller passed in.
    const TIniFile ini(fileIn(QStringLiteral("config.ini")));
    const QString hotel = QStringLiteral("Hotel");
    s.namespaceHost = ini.readString(hotel, QStringLiteral("NamespaceHost"), QStringLiteral("htng.org"));
    s.vendorHost = ini.readString(hotel, QStringLiteral("VendorHost"), QStringLiteral("localhost"));
    s.endpointHost = ini.readString(hotel, QStringLiteral("EndpointHost"), QStringLiteral("localhost"));

    // The hotel program's own file, under that program's key, whoever wrote it last: read afresh at every
    // call and never written (the store writes only when it creates a file or saves a setting, so it is
    // opened only when the file exists and only read from).
    const QString path = fileIn(QStringLiteral("qz7.cfg"));
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("Файл настроек связи с гостиницей \"%1\" не найден.").arg(path);
        return false;
    }
    TeProgramSettings store;
    store.DbName = path;
    // The file and its key have to be set before Open, which reports a wrong format or key by an
    // exception.
    store.Key = QLatin1String(kHotelSettingsKey);
    try {
        store.Open();
    } catch (const ESettingsStoreError &) {
        if (error)
            *error = QStringLiteral("Файл настроек связи с гостиницей \"%1\" не удается прочитать: он не в "
                                    "формате хранилища настроек или защищен не ключом программы гостиницы.")
                         .arg(path);
        return false;
    }
    // A key is found by its name ignoring case, as the store finds it; a row of the named section first.
    auto value = [&store](const char *section, const char *name) {
        const auto inSection = [section](const TeProgramSettings::Row &row) {
            return row.sect.compare(QLatin1String(section), Qt::CaseInsensitive) == 0;
        };
        // The first row with the right name is taken and gives way only to the first one in the
        // named section. With ServiceName under another section and again under Communication, the
        // latter wins in either order; with the former alone, that one is used. No match gives an
        // empty string.
        const TeProgramSettings::Row *best = nullptr;
        for (const TeProgramSettings::Row &row : store.rows())
            if (row.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0 &&
                (!best || (inSection(row) && !inSection(*best))))
                best = &row;
        return best ? best->value : QString();
    };
    // Trimmed because emptiness decides the endpoint: a value of blanks has to count as empty and
    // select the default address. The others are kept to the letter, since blanks in a password
    // can matter.
    s.serviceName = value("Communication", "ServiceName").trimmed();
    s.userName = value("Communication", "SyncUserName");
    s.password = value("Communication", "SyncPassword");
    s.sendFromName = value("Communication", "SendFromName");
    s.defaultHotel = value("Defaults", "DefaultHotel");
    store.Close();
    return true;
}

QString HotelEndpoint(const THotelSettings &s)
{
    // Used as it stands, scheme, port and path included; EndpointHost then has no effect.
    if (!s.serviceName.isEmpty())
        return s.serviceName;
    // The guest's name and the hotel's password travel in every request: over TLS unless the venue names
    // another address.
    return QStringLiteral("https://") + s.endpointHost + QStringLiteral(":81/HTNG2008B/ActivityService.asmx");
}

std::optional<QList<THotelGuestRecord>> OperaLookupRoom(const QString &room, bool interactive)
{
    THotelSettings s;
    QString error;
    if (!ReadHotelSettings(s, &error)) {
        report(interactive, error, true);
        return std::nullopt;
    }
    const Htng::TNamespaces ns(s.namespaceHost);
    // Read once, so the security header and the date range belong to the same moment even when the
    // call runs across midnight.
    const QDateTime now = wallNow();
    Wsse::TSecurityHeader security{Wsse::SecurityTime(now, zone()), s.userName, s.password,
                                   QUuid::createUuid()};

    Htng::ReservationLookupRequest rq;
    Htng::ReservationLookup &data = rq.ReservationLookupData.emplace();
    data.reservationStatus = Htng::ReservationStatusType::CHECKED_IN;
    data.RoomNumber = room;
    // Midnight of today serves as both ends of the range, which asks for this single day.
    const QDateTime today(now.date(), QTime(0, 0), zone());
    data.DateRange = Htng::TimeSpan{today, today};
    data.ResortId = s.defaultHotel;
    const QByteArray request =
        BuildEnvelope(ns, security, [&](QXmlStreamWriter &w) { Htng::write(w, ns, rq); });

    const TSoapAnswer answer = Call(s, ns, QStringLiteral("ReservationLookup"), request);
    Htng::ReservationLookupResponse rs;
    QString why = answer.text;
    // The answer is read only when there is a body; otherwise `why` keeps the text from Call. A
    // failed read replaces it with its own reason.
    if (answer.kind != TSoapAnswer::Body || !ReadHotelAnswer(answer.body, rs, why)) {
        report(interactive,
               answer.kind == TSoapAnswer::NotSent || answer.kind == TSoapAnswer::Fault ||
                       answer.kind == TSoapAnswer::Rejected
                   ? why
                   : QStringLiteral("Ответ службы гостиницы не прочитан: ") + why,
               true);
        return std::nullopt;
    }
    // An answer without a Result counts as a failure as well: success has to be stated.
    if (!rs.Result || rs.Result->resultStatusFlag != Htng::ResultStatusFlag::SUCCESS) {
        report(interactive, errorsText(rs.Result), false);
        return std::nullopt;
    }
    // Success without any reservations returns this list empty, which differs from the nullopt of
    // a failed call.
    QList<THotelGuestRecord> guests;
    if (rs.ReservationLookups)
        for (const Htng::ReservationLookup &l : *rs.ReservationLookups) {
            // The request already asks for checked-in guests; the status is tested again in each
            // record, so one with another status never reaches the list.
            if (l.reservationStatus != Htng::ReservationStatusType::CHECKED_IN)
                continue;
            THotelGuestRecord g;
            g.reservationId = l.ReservationID ? l.ReservationID->Text : QString();
            const Htng::PersonName name = l.ProfileInfo.value_or(Htng::PersonName{});
            // The blank is put in even when a part is missing: a last name alone gives a leading
            // blank, and two missing parts give a single blank.
            g.name =
                name.FirstName.value_or(QString()) + QLatin1Char(' ') + name.LastName.value_or(QString());
            guests << g;
        }
    report(interactive, kSuccess, false);
    return guests;
}

HotelPosting OperaPostCheckAs(const QUuid &guid, const QString &reservationId, const QString &checkId,
                              const QString &clientId, const QString &room, quint32 checkNumber,
                              qint32 walletId, qint32 employeeId, const TSaleItems &items, bool interactive)
{
    THotelSettings s;
    QString error;
    if (!ReadHotelSettings(s, &error)) {
        report(interactive, error, true);
        return HotelPosting::Refused;
    }
    // Summed in 64 bits because the groups may overflow the 32-bit field together while each fits
    // alone: two of 1,500,000,000 make 3,000,000,000, above the limit of 2,147,483,647.
    qint64 sum = 0;
    for (const TSaleItem &it : items)
        sum += it.amount;
    // Checked before anything is sent, so Refused is certain here. A null id is turned away
    // because a repeated posting could not be told from others by it.
    if (guid.isNull() || sum > std::numeric_limits<qint32>::max() ||
        sum < std::numeric_limits<qint32>::min()) {
        report(interactive,
               guid.isNull()
                   ? QStringLiteral("У проводки нет идентификатора; ничего не отправлено.")
                   : QStringLiteral("Сумма счета не помещается в проводку гостиницы; ничего не отправлено."),
               true);
        return HotelPosting::Refused;
    }
    const Htng::TNamespaces ns(s.namespaceHost);
    Wsse::TSecurityHeader security{Wsse::SecurityTime(wallNow(), zone()), s.userName, s.password,
                                   QUuid::createUuid()};
    const QString postingId = Wsse::BracedGuid(guid);

    Htng::pmtpostingupdate rq;
    // The reservation id goes out twice, here with its type "resno" and again in AccountDetail
    // together with the room.
    rq.Number = Htng::Number{reservationId, QStringLiteral("resno")};
    rq.ClientId = clientId;
    rq.PostingGUID = postingId;
    rq.ZoomInKey = checkId;
    rq.AccountDetail = Htng::AccountDetailType{reservationId, room};
    rq.VoidFlag = false;
    rq.PostPropertyId = 1;
    rq.RegisterId = 1;
    // The one employee of the check stands as both cashier and server, and the wallet id fills the
    // revenue centre.
    rq.CashierEmpId = employeeId;
    rq.ServerEmpId = employeeId;
    rq.RevenueCenterId = walletId;
    rq.CheckNumber = checkNumber;
    rq.Covers = 1;
    rq.MealPeriod = 1;
    rq.PaymentId = 1;
    rq.TipAmount = 0;
    // The cast keeps the value, as the range was checked above. Both amounts are the same sum,
    // with the tip at 0.
    rq.PaymentAmount = qint32(sum);
    rq.CheckAmount = qint32(sum);
    rq.ResortId = s.defaultHotel;
    // Created even for a check without items, so the element is present but empty.
    QList<Htng::ItemizerType> &itemizers = rq.Itemizers.emplace();
    for (const TSaleItem &it : items)
        itemizers << Htng::ItemizerType{it.amount, QStringLiteral("sales"), quint32(it.itemId), it.itemName};
    const QByteArray request =
        BuildEnvelope(ns, security, [&](QXmlStreamWriter &w) { Htng::write(w, ns, rq); });

    const TSoapAnswer answer = Call(s, ns, QStringLiteral("PostPayment"), request);
    // Kinds in which the hotel took nothing give Refused; once the effect is open the result has
    // to be Unknown, or the caller might post the sales a second time under a new id.
    switch (answer.kind) {
    case TSoapAnswer::NotSent:
    case TSoapAnswer::Rejected:
    case TSoapAnswer::Fault:
        report(interactive, answer.text, true);
        return HotelPosting::Refused;
    case TSoapAnswer::Unreadable:
        report(interactive, unknownText(answer.text), true);
        return HotelPosting::Unknown;
    case TSoapAnswer::Body:
        break;
    }
    Htng::pmtpostingresults rs;
    QString why;
    if (!ReadHotelAnswer(answer.body, rs, why)) {
        report(interactive, unknownText(why), true);
        return HotelPosting::Unknown;
    }
    // A readable answer that names no result is still no proof either way, so it is treated like
    // an unreadable one.
    const auto flag = rs.Status ? rs.Status->resultStatusFlag : std::nullopt;
    if (!flag) {
        report(interactive, unknownText(QStringLiteral("в ответе нет состояния результата")), true);
        return HotelPosting::Unknown;
    }
    // Any flag other than SUCCESS is the service's own refusal, shown with the texts it sent.
    if (*flag != Htng::ResultStatusFlag::SUCCESS) {
        report(interactive, errorsText(rs.Status), false);
        return HotelPosting::Refused;
    }
    report(interactive, kSuccess, false);
    return HotelPosting::Accepted;
}

bool OperaPostCheck(const QString &reservationId, const QString &checkId, const QString &clientId,
                    const QString &room, QString &postingId, quint32 checkNumber, qint32 walletId,
                    qint32 employeeId, const TSaleItems &items, bool interactive)
{
    const QUuid guid = QUuid::createUuid();
    // Refused and Unknown both return false and leave `postingId` untouched. A caller that needs
    // to repeat an uncertain posting has to choose the guid itself and use OperaPostCheckAs.
    if (OperaPostCheckAs(guid, reservationId, checkId, clientId, room, checkNumber, walletId, employeeId,
                         items, interactive) != HotelPosting::Accepted)
        return false;
    postingId = Wsse::BracedGuid(guid);
    return true;
}

bool ReadHotelAnswer(const QByteArray &body, Htng::ReservationLookupResponse &out, QString &why)
{
    return ReadAnswer(body, "ReservationLookupResponse", out, why);
}

bool ReadHotelAnswer(const QByteArray &body, Htng::pmtpostingresults &out, QString &why)
{
    return ReadAnswer(body, "pmtpostingresults", out, why);
}

bool AppendLineToFile(const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    if (!OpenPrivateLog(f, QIODevice::Append))
        return false;
    const QByteArray line = bytes + "\r\n";
    // Flushing here brings out errors that buffering would hide until the file closes, such as a
    // full disk; a short write also counts as failure.
    return f.write(line) == line.size() && f.flush();
}

bool AppendLineToFile(const QString &fileName, const QString &text)
{
    return AppendLineToFile(fileName, text.toUtf8());
}

void LogOperaError(const QString &text)
{
    const QDateTime now = wallNow();
    const QString name =
        QStringLiteral("err_") + now.toString(QStringLiteral("dd_MM_yy")) + QStringLiteral(".txt");
    // The result is ignored: a log that cannot be written must not turn into a further error for
    // the call being reported.
    AppendLineToFile(QDir(fileIn(QStringLiteral("logs"))).filePath(name),
                     now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QStringLiteral(": ") + text);
}

QByteArray InsertAddressing(const QByteArray &request, const TAddressing &a)
{
    static const QByteArray header = "<SOAP-ENV:Header>";
    QByteArray out = request;
    // The tag is matched byte for byte, with the prefix and without attributes, as BuildEnvelope
    // writes it. When it is missing, or nothing stands before it, the request is returned
    // unchanged.
    const qsizetype at = out.indexOf(header);
    if (at <= 0)
        return out;
    const QByteArray block =
        "<wsa:Action>" + xmlEscaped(a.action).toUtf8() + "</wsa:Action><wsa:From><wsa:Address>" +
        xmlEscaped(a.from).toUtf8() +
        "</wsa:Address></wsa:From><wsa:MessageID>urn:uuid:" + Wsse::BracedGuid(a.messageId).toLatin1() +
        "</wsa:MessageID><wsa:ReplyTo><wsa:Address>" + kAnonymousRole +
        "</wsa:Address></wsa:ReplyTo><wsa:To>" + xmlEscaped(a.to).toUtf8() + "</wsa:To>";
    // The later place is edited first, so that `at` stays valid. With the header tag at 300, the
    // 17 bytes of the tag put the block at 317; then byte 299, the bracket closing the Envelope
    // tag, is replaced by the namespace declaration and a new bracket. This relies on nothing
    // standing between the two tags.
    out.insert(at + header.size(), block);
    out.replace(at - 1, 1, QByteArray(" xmlns:wsa=\"") + kAddressingNs + "\">");
    return out;
}

QByteArray WireForm(const QByteArray &request)
{
    QByteArray text = request;
    // Every line end is first reduced to LF and only then widened. Widening at once would turn an
    // existing CR LF into CR CR LF, and replacing lone CRs first would make two line ends of it.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    text.replace("\n", "\r\n");
    // The mark is added only when absent, so running the function on its own result changes
    // nothing.
    if (!text.startsWith("\xEF\xBB\xBF"))
        text.prepend("\xEF\xBB\xBF");
    return text;
}

QString DumpFileName(const QString &folder, const QDateTime &t)
{
    // The name is exact to the second, so dumps made within one second in the same folder are
    // appended to one file. A request and its answer take the time separately, and their names can
    // differ.
    return QDir(folder).filePath(t.toString(QStringLiteral("ddMMyy_HHmmss")) + QStringLiteral(".txt"));
}
