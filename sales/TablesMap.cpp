#include "sales/TablesMap.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/GeneralUtils.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/TimeReserv.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace TablesMap;

TeShape::TeShape(TTablesMapFrm *form, QWidget *parent, int index_, const MapTable &table,
                 const QColor &brush_)
    : QWidget(parent), Tag(table.id), index(index_), brush(brush_), pen(DarkenColor(brush_)),
      times(table.times), m_form(form)
{
    setObjectName(QStringLiteral("shape%1").arg(table.id));
    const int w = qMax(1, fontMetrics().horizontalAdvance(QLatin1Char('W')));
    caption = table.caption(qRound(double(table.rect.width()) / w));
    setGeometry(table.rect);
    setCursor(Qt::PointingHandCursor);
}

void TeShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(pen, 1));
    p.setBrush(brush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    // The caption in a lighter shade of the map's own colour, so that it reads on every state colour.
    p.setPen(LightenColor(parentWidget()->palette().color(QPalette::Window)));
    const QString text = QString(caption).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    p.drawText(rect().adjusted(3, 2, -3, -2), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    if (m_form->TablesMapMode != 1 || times.isEmpty())
        return;
    // The reservation times, newest last, stacked upwards from the lower right corner as far as they fit.
    QFont small = font();
    small.setPointSize(8);
    p.setFont(small);
    const QFontMetrics fm(small);
    const int cellH = fm.height() + 2;
    const int cellW = fm.horizontalAdvance(times.first()) + 4;
    const int captionBottom =
        QFontMetrics(bold)
            .boundingRect(rect().adjusted(3, 2, -3, -2), Qt::TextWordWrap | Qt::AlignLeft, text)
            .bottom();
    const int fit = qMax(0, (height() - 1 - captionBottom) / cellH);
    const int shown = qMin(fit, int(times.size()));
    for (int i = 0; i < shown; ++i) {
        const QRect cell(width() - cellW - 1, height() - 1 - (shown - i) * cellH, cellW, cellH);
        p.drawText(cell, Qt::AlignCenter, times.at(i));
    }
}

void TeShape::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_form->CtrlOnMouseUp(this);
}

TTablesMapFrm::TTablesMapFrm(QWidget *parent) : TeForm(parent)
{
    RegisterCardWindow(this, [this](const QString &card) { ProximityHandle(card); });
    setObjectName(QStringLiteral("TablesMapFrm"));
    setWindowTitle(QStringLiteral("Карта столов"));
    resize(1024, 768);
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    plHalls = new QWidget(this);
    plHalls->setObjectName(QStringLiteral("btnHalls"));
    m_hallLayout = new QHBoxLayout(plHalls);
    m_hallLayout->setContentsMargins(0, 0, 0, 0);
    top->addWidget(plHalls, 1);
    btOk = new QPushButton(QStringLiteral("Выбрать"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    for (QPushButton *b : {btOk, btClose}) {
        b->setMinimumSize(120, 50);
        top->addWidget(b);
    }
    lay->addLayout(top);
    auto *body = new QHBoxLayout;
    plMap = new QScrollArea(this);
    plMap->setObjectName(QStringLiteral("plMap"));
    map = new QWidget;
    map->setObjectName(QStringLiteral("map"));
    img = new QLabel(map);
    img->setObjectName(QStringLiteral("img"));
    img->move(0, 0);
    plMap->setWidget(map);
    body->addWidget(plMap, 1);
    grDictTables = new QListWidget(this);
    grDictTables->setObjectName(QStringLiteral("grDictTables"));
    body->addWidget(grDictTables, 1);
    calendar1 = new QCalendarWidget(this);
    calendar1->setObjectName(QStringLiteral("calendar1"));
    calendar1->setFixedWidth(240);
    body->addWidget(calendar1, 0, Qt::AlignTop);
    lay->addLayout(body, 1);

    openReservations = [this](int tableId, const QDate &date) {
        TTimeReservFrm reserv(this);
        reserv.date = date;
        reserv.tableId = tableId;
        reserv.edHours->setText(QStringLiteral("12"));
        reserv.edMinutes->setText(QStringLiteral("00"));
        reserv.EnhFormShow();
        reserv.exec();
    };
    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(grDictTables, &QListWidget::itemActivated, this, [this] { btOkClick(); });
    connect(calendar1, &QCalendarWidget::selectionChanged, this, [this] {
        if (TablesMapMode == 1 && !CurrentHall.isEmpty())
            ShowTables(CurrentHall.toInt());
    });
}

bool TTablesMapFrm::graphicView() const
{
    return Settings::TableChoiceMode == QLatin1String("Graphic");
}

QList<TeShape *> TTablesMapFrm::shapes() const
{
    return map->findChildren<TeShape *>(Qt::FindDirectChildrenOnly);
}

QDate TTablesMapFrm::calendarDate() const
{
    return TablesMapMode == 1 ? calendar1->selectedDate() : Clock().now().date();
}

void TTablesMapFrm::FormShow()
{
    const bool graphic = graphicView();
    calendar1->setVisible(TablesMapMode == 1);
    if (!calendar1->property("set").toBool()) {
        calendar1->setSelectedDate(Clock().now().date());
        calendar1->setProperty("set", true);
    }
    plMap->setVisible(graphic);
    grDictTables->setVisible(!graphic);
    btOk->setVisible(!graphic || TablesMapMode != 1);
    try {
        colors = ReadTableColors();
        qDeleteAll(m_hallButtons);
        m_hallButtons.clear();
        const HallChoice choice = ParseHallID(Settings::HallID, graphic);
        plHalls->setVisible(choice.showButtons);
        if (choice.showButtons) {
            for (const DbRow &r : Db::Select(QStringLiteral("select id, name from dict_halls order by id"))) {
                const int id = r.value(QStringLiteral("id")).toInt();
                if (!choice.onlyHalls.isEmpty() && !choice.onlyHalls.contains(id))
                    continue;
                auto *b = new QPushButton(r.value(QStringLiteral("name")).toString(), plHalls);
                b->setObjectName(QStringLiteral("hall%1").arg(id));
                b->setFixedSize(120, 50);
                connect(b, &QPushButton::clicked, this, [this, id] {
                    CurrentHall = QString::number(id);
                    ShowTables(id);
                });
                m_hallLayout->addWidget(b);
                m_hallButtons.append(b);
            }
            m_hallLayout->addStretch();
        }
        if (choice.drawHall > 0) {
            CurrentHall = QString::number(choice.drawHall);
            ShowTables(choice.drawHall);
        }
        if (!graphic) {
            grDictTables->clear();
            QString sql = QStringLiteral("select t.id, t.name from dict_tables t");
            if (!listCondition.isEmpty())
                sql += QStringLiteral(" where ") + listCondition;
            sql += QStringLiteral(" order by t.hall_id, t.id");
            DbParams p;
            if (listCondition.contains(QLatin1String(":prefix")))
                p.insert(QStringLiteral("prefix"), listPrefix);
            for (const DbRow &r : Db::Select(sql, p)) {
                auto *item = new QListWidgetItem(r.value(QStringLiteral("name")).toString(), grDictTables);
                item->setData(Qt::UserRole, r.value(QStringLiteral("id")));
                item->setSizeHint(QSize(200, 44));
            }
            grDictTables->setCurrentRow(0);
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapFrm::ShowTables(int hallId)
{
    if (!graphicView())
        return;
    qDeleteAll(shapes());
    const auto hall = Db::SelectOne(QStringLiteral("select photo from dict_halls where id = :id"),
                                    {{QStringLiteral("id"), hallId}});
    QImage picture;
    if (hall)
        picture.loadFromData(hall->value(QStringLiteral("photo")).toByteArray()); // unreadable: no picture
    img->setPixmap(QPixmap::fromImage(picture));
    img->resize(picture.size());
    const QDate date = calendarDate();
    const TSession &s = CurrentSession();
    const QList<MapTable> tables = LoadHall(hallId, date, MapWorkDay(date, s.WorkDayID, s.WorkDayStartAt));
    QSize extent = picture.size();
    for (int i = 0; i < tables.size(); ++i) {
        const MapTable &t = tables.at(i);
        const int c = t.state == TableState::Busy       ? colors.busy
                      : t.state == TableState::Reserved ? colors.reserved
                                                        : colors.normal;
        auto *shape = new TeShape(this, map, i, t, WinColor(c));
        shape->show();
        extent = extent.expandedTo(QSize(t.rect.right() + 1, t.rect.bottom() + 1));
    }
    map->resize(extent);
    map->update();
}

void TTablesMapFrm::CtrlOnMouseUp(TeShape *shape)
{
    const int tableId = shape->Tag;
    try {
        if (TablesMapMode == 0) {
            switch (ClickForNewCheck(tableId, CurrentSession().WorkDayID)) {
            case ClickResult::Nothing:
                return;
            case ClickResult::CheckMade:
                if (!CurrentHall.isEmpty())
                    ShowTables(CurrentHall.toInt());
                return;
            case ClickResult::Choose: {
                TableID = tableId;
                const auto row = Db::SelectOne(QStringLiteral("select name from dict_tables where id = :id"),
                                               {{QStringLiteral("id"), tableId}});
                TableName = row ? row->value(QStringLiteral("name")).toString() : QString();
                accept();
                return;
            }
            }
        } else if (TablesMapMode == 1) {
            if (openReservations)
                openReservations(tableId, calendar1->selectedDate());
            if (!CurrentHall.isEmpty())
                ShowTables(CurrentHall.toInt());
        } else {
            TableID = tableId;
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapFrm::ProximityHandle(const QString &card)
{
    try {
        searchClient = RefreshClient(card);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapFrm::btOkClick()
{
    if (TablesMapMode == 2) {
        searchCondition = SearchCondition(searchClient.id, TableID);
        if (searchCondition.isEmpty())
            return;
        accept();
        return;
    }
    QListWidgetItem *item = grDictTables->currentItem();
    if (graphicView() || !item)
        return;
    TableID = item->data(Qt::UserRole).toInt();
    TableName = item->text();
    accept();
}

bool RunTablesMap(int mode, const QString &condition, const QString &prefix, int &tableId, QString &tableName,
                  QWidget *parent)
{
    TTablesMapFrm frm(parent);
    frm.TablesMapMode = mode;
    frm.listCondition = condition;
    frm.listPrefix = prefix;
    frm.FormShow();
    if (frm.exec() != QDialog::Accepted)
        return false;
    tableId = frm.TableID;
    tableName = frm.TableName;
    return true;
}
