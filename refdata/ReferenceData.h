#pragma once

struct TDecodeName;
struct TExtractCityName;
class TZoDfmFileStorage;

// Start-up loading: item 0 of the storage becomes the decoder's script, item 1 the city
// table. Items are addressed by position.
void LoadReferenceData(const TZoDfmFileStorage& storage, TDecodeName& decoder,
                       TExtractCityName& cities);
