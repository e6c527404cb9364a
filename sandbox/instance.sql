-- What the monitor expects of an Oracle instance, built from what PostgreSQL has.

CREATE ROLE monitor LOGIN PASSWORD :'password';
CREATE SCHEMA AUTHORIZATION monitor;
CREATE DOMAIN number AS numeric;

-- For users to work on.
CREATE TABLE orders (item text);

-- Only the tables of the schema public count, so that the monitor's own work is not activity.
-- The two last names are not watched, and their values rise with that work.
CREATE VIEW v$sysstat ("statistic#", name, value) AS
WITH work AS (
    SELECT coalesce(sum(pg_stat_get_blocks_fetched(oid)), 0) AS blocks,
           coalesce(sum(pg_stat_get_blocks_hit(oid)), 0) AS cached,
           coalesce(sum(pg_stat_get_blocks_fetched(reltoastrelid)), 0) AS direct,
           coalesce(sum(pg_stat_get_tuples_returned(oid)), 0) AS scanned,
           coalesce(sum(pg_stat_get_tuples_inserted(oid) + pg_stat_get_tuples_updated(oid)
                        + pg_stat_get_tuples_deleted(oid)), 0) AS changed
    FROM pg_class
    WHERE relkind = 'r' AND relnamespace = 'public'::regnamespace
)
SELECT statistic.*
FROM work, pg_stat_database, LATERAL (VALUES
    (1, 'session logical reads', blocks),
    (2, 'physical reads direct', direct),
    (3, 'physical reads', blocks - cached),
    (4, 'db block changes', changed),
    (5, 'table scan rows gotten', scanned),
    (6, 'logons cumulative', sessions),
    (7, 'user calls', xact_commit)
) AS statistic
WHERE datname = current_database();

GRANT SELECT ON v$sysstat TO monitor;
