#pragma once

#include <QStringList>

// The items of the province drop-down list, in order. Position i owns row i of the
// city table. The item "黑龙江省 " keeps its trailing blank: it goes out unchanged in
// request addresses and saved settings.
const QStringList& ProvinceList();
