#pragma once

#include "search/SearchView.h"

#include <QString>

// Why Start refuses these conditions and switches, for the user; empty when it does not.
QString StartRefusal(const TSearchConditions& c, const TRunSwitches& switches);
