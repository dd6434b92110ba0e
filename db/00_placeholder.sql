-- Placeholder until the schema scripts arrive: keeps the bootstrap's path exercised.
CREATE TABLE TL_SCHEMA_INFO (
    ID INTEGER NOT NULL PRIMARY KEY,
    NOTE VARCHAR(100)
);
INSERT INTO TL_SCHEMA_INFO (ID, NOTE) VALUES (1, 'schema applied');
