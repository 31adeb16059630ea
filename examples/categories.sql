-- Computes the presort categories of examples/names.csv with plain SQLite,
-- as a check of the sample that needs no dbhost:
--   sqlite3 :memory: < examples/categories.sql      (from the repository root)
-- Direct: pieces whose Zip5 has ten or more pieces; Zip 3: of the rest,
-- pieces whose Zip3 has fifty or more; Residual: all others. Blank ZIPs join
-- no group.
.mode csv
.import examples/names.csv NAMES
CREATE TABLE pieces AS
  SELECT substr(NULLIF(Zip, ''), 1, 5) AS Zip5, substr(NULLIF(Zip, ''), 1, 3) AS Zip3, NULL AS Cat FROM NAMES;
CREATE TABLE direct AS
  SELECT Zip5, count(*) AS Quantity FROM pieces WHERE Zip5 IS NOT NULL GROUP BY Zip5 HAVING count(*) >= 10;
UPDATE pieces SET Cat = '1' WHERE Zip5 IN (SELECT Zip5 FROM direct);
CREATE TABLE zip3 AS
  SELECT Zip3, count(*) AS Quantity FROM pieces WHERE Cat IS NULL AND Zip3 IS NOT NULL GROUP BY Zip3;
UPDATE pieces SET Cat = '2' WHERE Cat IS NULL AND Zip3 IN (SELECT Zip3 FROM zip3 WHERE Quantity >= 50);
UPDATE pieces SET Cat = '3' WHERE Cat IS NULL;
.mode list
.separator " "
SELECT 'Direct groups:', count(*) FROM direct;
SELECT 'Zip 3 groups:', count(*) FROM zip3 WHERE Quantity >= 50;
SELECT 'Category', Cat, 'pieces:', count(*) FROM pieces GROUP BY Cat ORDER BY Cat;
