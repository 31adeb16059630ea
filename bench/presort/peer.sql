-- The presort as a plain SQLite script: the peer that dbhost's MAILPREP is
-- timed against. Run it with the sqlite3 shell on a database that already
-- holds NAMES (the address list) and RATE (the rates), imported with .import:
--
--   sqlite3 peer.db ".mode csv" ".import names.csv NAMES" ".import rate.csv RATE"
--   sqlite3 peer.db < bench/presort/peer.sql
--
-- It has the effects of the seven stages of the presort run, each stage in
-- one transaction: the mailing table MAIL with Zip5 and Zip3, the pieces per
-- Zip5 (ZC1) and the Direct list (ZIPCOUNT), category 1 joined on Zip5, the
-- pieces per Zip3 of the rest (3DGTZIP), categories 2 and 3, the categories
-- with their postage (CATEGORY, money in ten-thousandths as dbhost stores
-- it), the totals (SUMPOSTG), the Zip3 lists (CAT2, CAT3), then MAIL sorted on
-- Cat, Zip, Name into a new table whose rowids are spaced 2^32 apart, and a
-- separator record placed ahead of each Direct group, each Zip 3 group and
-- the Residual group. A blank imported value ('') becomes NULL, as in dbhost.
--
-- The start of each stage is written into _bench_stage(stage, at) with
-- julianday('now') (millisecond resolution); stage 8 is the end.

DROP TABLE IF EXISTS _bench_stage;
CREATE TABLE _bench_stage(stage INTEGER PRIMARY KEY, at REAL NOT NULL);

-- Stage 1: Creating Tables - Please be Patient
INSERT INTO _bench_stage VALUES (1, julianday('now'));
BEGIN;
DROP TABLE IF EXISTS MAIL;
-- All fields of NAMES in their order, then the four of the mailing.
CREATE TABLE MAIL AS SELECT * FROM NAMES WHERE 0;
ALTER TABLE MAIL ADD COLUMN Zip5 TEXT;
ALTER TABLE MAIL ADD COLUMN Zip3 TEXT;
ALTER TABLE MAIL ADD COLUMN Cat TEXT;
ALTER TABLE MAIL ADD COLUMN Printed TEXT;
INSERT INTO MAIL (Name, Address, City, State, Zip, Zip5, Zip3)
  SELECT NULLIF(Name, ''), NULLIF(Address, ''), NULLIF(City, ''), NULLIF(State, ''), NULLIF(Zip, ''),
         substr(NULLIF(Zip, ''), 1, 5), substr(NULLIF(Zip, ''), 1, 3)
  FROM NAMES;
COMMIT;

-- Stage 2: Generating Zip Code List
INSERT INTO _bench_stage VALUES (2, julianday('now'));
BEGIN;
DROP TABLE IF EXISTS ZC1;
CREATE TABLE ZC1 AS SELECT Zip5, count(*) AS Quantity FROM MAIL GROUP BY Zip5;
DROP TABLE IF EXISTS ZIPCOUNT;
CREATE TABLE ZIPCOUNT AS SELECT Zip5, Quantity FROM ZC1 WHERE Quantity > 9;
COMMIT;

-- Stage 3: Marking Category 1 (a piece is Direct when its Zip5 is on the list)
INSERT INTO _bench_stage VALUES (3, julianday('now'));
BEGIN;
UPDATE MAIL SET Cat = '1' WHERE Zip5 IN (SELECT Zip5 FROM ZIPCOUNT);
COMMIT;

-- Stage 4: Counting unique 3 Digit Zip Codes
INSERT INTO _bench_stage VALUES (4, julianday('now'));
BEGIN;
DROP TABLE IF EXISTS "3DGTZIP";
CREATE TABLE "3DGTZIP" AS SELECT Zip3, count(*) AS Quantity FROM MAIL WHERE Cat IS NULL GROUP BY Zip3;
COMMIT;

-- Stage 5: Marking Category 2
INSERT INTO _bench_stage VALUES (5, julianday('now'));
BEGIN;
UPDATE MAIL SET Cat = '2'
  WHERE Cat IS NULL AND Zip3 IN (SELECT Zip3 FROM "3DGTZIP" WHERE Quantity > 49);
COMMIT;

-- Stage 6: Marking Category 3, then the categories, postage and ZIP lists
INSERT INTO _bench_stage VALUES (6, julianday('now'));
BEGIN;
UPDATE MAIL SET Cat = '3' WHERE Cat IS NULL;
DROP TABLE IF EXISTS CAT;
CREATE TABLE CAT AS SELECT Cat, count(*) AS Quantity FROM MAIL GROUP BY Cat;
DROP TABLE IF EXISTS CATEGORY;
CREATE TABLE CATEGORY (Cat TEXT, Quantity REAL, Postage INTEGER);
INSERT INTO CATEGORY (Cat, Quantity) SELECT Cat, Quantity FROM CAT;
-- The rates with three digits after the point, as ten-thousandths.
UPDATE CATEGORY SET Postage = Quantity *
  (SELECT CAST(round(CAST(FirstClassPresort AS REAL) * 1000) AS INTEGER) * 10 FROM RATE LIMIT 1)
  WHERE Cat < '3';
UPDATE CATEGORY SET Postage = Quantity *
  (SELECT CAST(round(CAST(NormalRate AS REAL) * 1000) AS INTEGER) * 10 FROM RATE LIMIT 1)
  WHERE Cat > '2';
DROP TABLE IF EXISTS SUMPOSTG;
CREATE TABLE SUMPOSTG AS SELECT sum(Quantity) AS PiecesToMail, sum(Postage) AS TotalPostage FROM CATEGORY;
DROP TABLE IF EXISTS CAT2;
CREATE TABLE CAT2 AS SELECT Zip3, Cat, count(*) AS Quantity FROM MAIL WHERE Cat = '2' GROUP BY Zip3;
DROP TABLE IF EXISTS CAT3;
CREATE TABLE CAT3 AS SELECT Zip3, Cat, count(*) AS Quantity FROM MAIL WHERE Cat = '3' GROUP BY Zip3;
COMMIT;

-- Stage 7: Removing Temporary Tables, then the label order and separators
INSERT INTO _bench_stage VALUES (7, julianday('now'));
BEGIN;
DROP TABLE IF EXISTS ZC1;
DROP TABLE IF EXISTS CAT;
-- Fields beyond the five named ones are blank in MAIL, so copying the named
-- ones copies every value.
CREATE TABLE MAIL_SORTED AS SELECT * FROM MAIL WHERE 0;
INSERT INTO MAIL_SORTED (rowid, Name, Address, City, State, Zip, Zip5, Zip3, Cat, Printed)
  SELECT row_number() OVER (ORDER BY Cat, Zip, Name, rowid) * 4294967296,
         Name, Address, City, State, Zip, Zip5, Zip3, Cat, Printed
  FROM MAIL ORDER BY Cat, Zip, Name, rowid;
DROP TABLE MAIL;
ALTER TABLE MAIL_SORTED RENAME TO MAIL;
-- Each separator goes just ahead of the first piece of its group.
INSERT INTO MAIL (rowid, Name, Address)
  SELECT min(rowid) - 1, '********************', 'DIRECT**************'
  FROM MAIL WHERE Cat = '1' AND Zip5 IN (SELECT Zip5 FROM ZIPCOUNT) GROUP BY Zip5;
INSERT INTO MAIL (rowid, Name, Address)
  SELECT min(rowid) - 1, '********************', 'ZIP3****************'
  FROM MAIL WHERE Cat = '2' AND Zip3 IN (SELECT Zip3 FROM "3DGTZIP" WHERE Quantity >= 50) GROUP BY Zip3;
INSERT INTO MAIL (rowid, Name, Address)
  SELECT min(rowid) - 1, '********************', 'RESIDUAL************'
  FROM MAIL WHERE Cat = '3' HAVING count(*) > 0;
COMMIT;

INSERT INTO _bench_stage VALUES (8, julianday('now'));
