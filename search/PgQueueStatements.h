#pragma once

// The statement a worker's claim runs, named for the tests that look at its plan: $1 the
// worker, $2 the lease in seconds, $3 the sweep (0: any open sweep), $4 the ids of the jobs
// the worker holds (a bigint[] literal). Returns id, sweep, city_index, city, page.
extern const char* const PgClaimNextJob;
