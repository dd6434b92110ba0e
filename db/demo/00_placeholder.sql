-- Placeholder for the demo venue's data.
INSERT INTO TL_SCHEMA_INFO (ID, NOTE) VALUES (2, 'demo data');
