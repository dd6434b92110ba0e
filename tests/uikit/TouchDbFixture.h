/*
 * Fills a fresh database with the tables, generator and SQL function the touch panel tests work
 * on. The schema script runs first because the goods go into a table it creates. Top-level groups
 * are marked both by NULL and by 0.
 */
#pragma once

#include "tests/support/TempDatabase.h"

// A small embedded database of the test's own: a two-level group tree, a flat list of goods and
// the list-entry function the touch menu's level test calls.
inline void CreateTouchTables(TempDatabase &t)
{
    // SET TERM keeps the semicolons inside the function from ending its statement. The added
    // commas make whole entries match: 1 is found in "2;1" as ",1," but not in "11". The generator
    // starts at 100, clear of the fixed ids 1 to 6.
    t.exec(QString::fromUtf8(R"(
CREATE TABLE TGROUPS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60) NOT NULL, PARENT_ID INTEGER,
                      CODE VARCHAR(10), ICON BLOB SUB_TYPE 0);
CREATE GENERATOR GEN_TGROUPS;
SET GENERATOR GEN_TGROUPS TO 100;
CREATE TABLE TGOODS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60) NOT NULL, GRP_ID INTEGER,
                     PRICE NUMERIC(15,2), UNIT_NAME VARCHAR(10));
SET TERM ^ ;
CREATE FUNCTION GetListEntry (VAL VARCHAR(100), LIST VARCHAR(4000)) RETURNS INTEGER AS
BEGIN
  IF (VAL IS NULL OR LIST IS NULL) THEN RETURN 0;
  RETURN POSITION(',' || TRIM(VAL) || ',' IN ',' || REPLACE(LIST, ';', ',') || ',');
END^
SET TERM ; ^
INSERT INTO TGROUPS (ID, NAME, PARENT_ID, CODE) VALUES (1, 'Напитки', NULL, 'N');
INSERT INTO TGROUPS (ID, NAME, PARENT_ID, CODE) VALUES (2, 'Кухня', 0, 'K');
INSERT INTO TGROUPS (ID, NAME, PARENT_ID, CODE) VALUES (3, 'Горячие напитки', 1, '');
INSERT INTO TGROUPS (ID, NAME, PARENT_ID, CODE) VALUES (4, 'Холодные напитки', 1, 'HN');
INSERT INTO TGROUPS (ID, NAME, PARENT_ID, CODE) VALUES (5, 'Супы', 2, NULL);
INSERT INTO TGROUPS (ID, NAME, PARENT_ID, CODE) VALUES (6, 'Чай', 3, NULL);
COMMIT;
)"));
    // Goods 1 to 3 belong to Чай (6), the rest to Супы (5). The price is 10 + i and a half, so the
    // first costs 11.50. Zero-padded numbers make name order equal id order.
    QString goods;
    for (int i = 1; i <= 23; ++i)
        goods += QStringLiteral(
                     "INSERT INTO TGOODS (ID, NAME, GRP_ID, PRICE, UNIT_NAME) VALUES (%1, 'Товар %2', %3, "
                     "%4.50, 'порц');\n")
                     .arg(i)
                     .arg(i, 2, 10, QLatin1Char('0'))
                     .arg(i <= 3 ? 6 : 5)
                     .arg(10 + i);
    t.exec(goods + QStringLiteral("COMMIT;\n"));
}
