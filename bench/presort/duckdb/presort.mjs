// The presort in an in-memory DuckDB database, the same work as peer.sql:
// the mailing table with Zip5 and Zip3, the Zip5 counts and the Direct
// list, category 1 joined on Zip5, the Zip3 counts of the rest, categories
// 2 and 3, the categories with their postage in ten-thousandths, the totals,
// then the mailing sorted on Cat, Zip, Name (blanks first, as SQLite and
// dbhost order them) with a separator record ahead of each group.
//
//   node presort.mjs NAMES_CSV RATE_CSV [CHECK_OUT]
//
// Prints one line of JSON on stdout: the seconds from the process's start
// to the list loaded and to the presort done (start-up included, as in a
// whole dbhost command), and each stage's seconds. With CHECK_OUT it then
// writes, after the timing, what presort.sh and duckdb_compare.sh compare
// with dbhost's tables: CATEGORY, SUMPOSTG, the count of MAIL and the MD5
// of MAIL's label fields in label order, as the sqlite3 shell lists them.
import { writeFileSync } from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';

const [namesCsv, rateCsv, checkOut] = process.argv.slice(2);
if (!namesCsv || !rateCsv) {
  console.error('usage: node presort.mjs NAMES_CSV RATE_CSV [CHECK_OUT]');
  process.exit(1);
}
const db = await (await DuckDBInstance.create(':memory:')).connect();
const run = (sql) => db.run(sql);
const quoted = (s) => `'${s.replaceAll("'", "''")}'`;

// The address list as text, a blank value NULL, its order kept as pos.
await run(`CREATE TABLE NAMES AS
  SELECT row_number() OVER () AS pos, * FROM read_csv(${quoted(namesCsv)}, header = true, all_varchar = true)`);
await run(`CREATE TABLE RATE AS SELECT * FROM read_csv(${quoted(rateCsv)}, header = true, all_varchar = true)`);
const loaded = process.uptime();

const stages = [
  // 1: the mailing table
  `CREATE TABLE MAIL AS SELECT pos, NULLIF(Name, '') AS Name, NULLIF(Address, '') AS Address,
     NULLIF(City, '') AS City, NULLIF(State, '') AS State, NULLIF(Zip, '') AS Zip,
     substr(NULLIF(Zip, ''), 1, 5) AS Zip5, substr(NULLIF(Zip, ''), 1, 3) AS Zip3,
     NULL::VARCHAR AS Cat, NULL::VARCHAR AS Printed FROM NAMES`,
  // 2: the Zip5 counts, the Direct list
  `CREATE TABLE ZC1 AS SELECT Zip5, count(*) AS Quantity FROM MAIL GROUP BY Zip5;
   CREATE TABLE ZIPCOUNT AS SELECT Zip5, Quantity FROM ZC1 WHERE Quantity > 9`,
  // 3: category 1
  `UPDATE MAIL SET Cat = '1' WHERE Zip5 IN (SELECT Zip5 FROM ZIPCOUNT)`,
  // 4: the Zip3 counts of the rest
  `CREATE TABLE "3DGTZIP" AS SELECT Zip3, count(*) AS Quantity FROM MAIL WHERE Cat IS NULL GROUP BY Zip3`,
  // 5: category 2
  `UPDATE MAIL SET Cat = '2' WHERE Cat IS NULL AND Zip3 IN (SELECT Zip3 FROM "3DGTZIP" WHERE Quantity > 49)`,
  // 6: category 3, the categories with postage, the totals, the Zip3 lists
  `UPDATE MAIL SET Cat = '3' WHERE Cat IS NULL;
   CREATE TABLE CAT AS SELECT Cat, count(*) AS Quantity FROM MAIL GROUP BY Cat;
   CREATE TABLE CATEGORY AS SELECT Cat, CAST(Quantity AS DOUBLE) AS Quantity, CAST(NULL AS BIGINT) AS Postage FROM CAT;
   UPDATE CATEGORY SET Postage = Quantity *
     (SELECT CAST(round(CAST(FirstClassPresort AS DOUBLE) * 1000) AS BIGINT) * 10 FROM RATE LIMIT 1) WHERE Cat < '3';
   UPDATE CATEGORY SET Postage = Quantity *
     (SELECT CAST(round(CAST(NormalRate AS DOUBLE) * 1000) AS BIGINT) * 10 FROM RATE LIMIT 1) WHERE Cat > '2';
   CREATE TABLE SUMPOSTG AS SELECT sum(Quantity) AS PiecesToMail, sum(Postage) AS TotalPostage FROM CATEGORY;
   CREATE TABLE CAT2 AS SELECT Zip3, first(Cat) AS Cat, count(*) AS Quantity FROM MAIL WHERE Cat = '2' GROUP BY Zip3;
   CREATE TABLE CAT3 AS SELECT Zip3, first(Cat) AS Cat, count(*) AS Quantity FROM MAIL WHERE Cat = '3' GROUP BY Zip3`,
  // 7: the label order and the separators
  `DROP TABLE ZC1; DROP TABLE CAT;
   CREATE TABLE MAIL_SORTED AS SELECT
     row_number() OVER (ORDER BY Cat NULLS FIRST, Zip NULLS FIRST, Name NULLS FIRST, pos) * 4294967296 AS pos,
     * EXCLUDE (pos) FROM MAIL;
   DROP TABLE MAIL;
   ALTER TABLE MAIL_SORTED RENAME TO MAIL;
   INSERT INTO MAIL (pos, Name, Address)
     SELECT min(pos) - 1, '********************', 'DIRECT**************'
     FROM MAIL WHERE Cat = '1' AND Zip5 IN (SELECT Zip5 FROM ZIPCOUNT) GROUP BY Zip5;
   INSERT INTO MAIL (pos, Name, Address)
     SELECT min(pos) - 1, '********************', 'ZIP3****************'
     FROM MAIL WHERE Cat = '2' AND Zip3 IN (SELECT Zip3 FROM "3DGTZIP" WHERE Quantity >= 50) GROUP BY Zip3;
   INSERT INTO MAIL (pos, Name, Address)
     SELECT min(pos) - 1, '********************', 'RESIDUAL************'
     FROM MAIL WHERE Cat = '3' HAVING count(*) > 0`,
];
const stageSeconds = [];
for (const sql of stages) {
  const t0 = process.uptime();
  await run(sql);
  stageSeconds.push(+(process.uptime() - t0).toFixed(4));
}
const done = process.uptime();
console.log(JSON.stringify({ loaded: +loaded.toFixed(4), done: +done.toFixed(4), stages: stageSeconds }));

if (checkOut) {
  const lines = [];
  const rows = async (sql) => (await db.runAndReadAll(sql)).getRows();
  const listed = (row) => row.map((v) => (v === null ? '' : String(v))).join('|');
  for (const r of await rows('SELECT Cat, CAST(Quantity AS BIGINT), Postage FROM CATEGORY ORDER BY Cat')) lines.push(listed(r));
  for (const r of await rows('SELECT CAST(PiecesToMail AS BIGINT), TotalPostage FROM SUMPOSTG')) lines.push(listed(r));
  lines.push(String((await rows('SELECT count(*) FROM MAIL'))[0][0]));
  // The label fields of each record as the sqlite3 shell lists them (a
  // NULL as nothing), one line each in label order, hashed by DuckDB.
  const line = ['Name', 'Address', 'City', 'State', 'Zip', 'Zip5', 'Zip3', 'Cat']
    .map((f) => `coalesce(${f}, '')`).join(" || '|' || ");
  const [[md5]] = await rows(`SELECT md5(string_agg(${line} || chr(10), '' ORDER BY pos)) FROM MAIL`);
  lines.push(`${md5}  -`);
  writeFileSync(checkOut, lines.join('\n') + '\n');
}
