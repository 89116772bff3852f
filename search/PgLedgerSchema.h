#pragma once

class TPgConnection;

// The shared sweep ledger's tables in a PostgreSQL database: quillon_sweeps, quillon_jobs,
// and quillon_sweep_cities, the jobs counted per sweep and city by triggers on quillon_jobs
// (so a worker of an older build keeps them right too).

// Makes the tables, or brings tables an older build made up to date (counters filled from
// the jobs there are), in one transaction under the ledger's lock.
void MakeLedgerSchema(TPgConnection& connection);

// Whether this connection can read the counters: a queue made by an older build and not yet
// opened for writing has none, and a role may be granted only the two older tables.
bool CanReadJobCounters(TPgConnection& connection);

// After a plan, outside its transaction: planner statistics for the ledger's tables, and
// the new jobs vacuumed now rather than by autovacuum under the first minute's claims.
void TidyLedgerAfterPlan(TPgConnection& connection);
