#pragma once

struct StationConfig;

// korva-host --check [--line ID]: what plant IT runs before enabling a line. One line per
// check on standard output, "OK" or "FAIL" with the reason and the setting or row to change;
// checks that need one that failed are named as not checked. Records no box, prints no label,
// writes nothing that stays (the session's hand-over write is rolled back).
// Returns the exit code: 0 only when every check holds.
int checkStation(const StationConfig &config, int line);
